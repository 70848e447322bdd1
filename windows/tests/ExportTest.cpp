// The module as the loader sees it: built for the width of the process that loads it, one
// export, ENTRYPOINT at ordinal 1, under the file's own name, and imports from system DLLs only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "LoadedModule.h"

namespace {

// A module handle is the address at which the loader mapped the image, so headers and tables can
// be read straight from memory.
const BYTE* imageBase() { return reinterpret_cast<const BYTE*>(vornModule()); }

// The headers in this process's own width: a module of the other width would not have loaded.
const IMAGE_NT_HEADERS& ntHeaders() {
    // The DOS header stands at the very start, and its e_lfanew is the offset of the NT headers
    // from there.
    const BYTE* base = imageBase();
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return *reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
}

// An entry whose VirtualAddress is 0 means the image has no such table, so the tests check it
// before following it.
const IMAGE_DATA_DIRECTORY& directory(int entry) {
    return ntHeaders().OptionalHeader.DataDirectory[entry];
}

// Relative addresses count from the mapped base, so adding them is enough; a file read raw from
// disk would need a translation through its sections.
template <typename T>
const T* at(DWORD rva) {
    return reinterpret_cast<const T*>(imageBase() + rva);
}

// Import names come in whatever case the linker wrote, such as KERNEL32.dll. The unsigned char
// parameter matters because std::tolower is undefined for negative values.
std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST(ExportTest, ModuleLoadsAndExportsOnlyEntryPoint) {
    ASSERT_NE(vornModule(), nullptr);
    ASSERT_NE(vornEntry(), nullptr);
    const IMAGE_DATA_DIRECTORY& entry = directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    ASSERT_NE(entry.VirtualAddress, 0u);
    const auto* exports = at<IMAGE_EXPORT_DIRECTORY>(entry.VirtualAddress);
    EXPECT_STREQ(at<char>(exports->Name), "Vorn2.8bf");
    // Functions are counted apart from names, so an export by ordinal alone would show up here.
    EXPECT_EQ(exports->NumberOfFunctions, 1u);
    ASSERT_EQ(exports->NumberOfNames, 1u);
    EXPECT_EQ(exports->Base, 1u);
    const DWORD* names = at<DWORD>(exports->AddressOfNames);
    const WORD* ordinals = at<WORD>(exports->AddressOfNameOrdinals);
    EXPECT_STREQ(at<char>(names[0]), "ENTRYPOINT");
    // The name ordinal table holds indexes into the function table. The real ordinal is the index
    // plus Base, here 0 + 1 = 1.
    EXPECT_EQ(exports->Base + ordinals[0], 1u);
    // Looking up by ordinal must lead to the same address as looking up by name.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(vornModule(), MAKEINTRESOURCEA(1))),
              reinterpret_cast<void*>(vornEntry()));
}

TEST(ExportTest, ModuleIsBuiltForThisProcessorAndWidth) {
    ASSERT_NE(vornModule(), nullptr);
    const bool is64Bit = sizeof(void*) == 8;
    EXPECT_EQ(ntHeaders().FileHeader.Machine,
              is64Bit ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(ntHeaders().OptionalHeader.Magic,
              is64Bit ? IMAGE_NT_OPTIONAL_HDR64_MAGIC : IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_NE(ntHeaders().FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
}

TEST(ExportTest, ImportsComeFromSystemDllsOnly) {
    const std::vector<std::string> system = {"kernel32.dll", "user32.dll", "msvcrt.dll"};
    const IMAGE_DATA_DIRECTORY& entry = directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(entry.VirtualAddress, 0u);
    std::vector<std::string> imported;
    // The descriptor array carries no count; an entry with a zero Name ends it.
    for (const auto* import = at<IMAGE_IMPORT_DESCRIPTOR>(entry.VirtualAddress); import->Name;
         ++import) {
        imported.push_back(lowercase(at<char>(import->Name)));
    }
    EXPECT_FALSE(imported.empty());
    for (const std::string& name : imported) {
        EXPECT_NE(std::find(system.begin(), system.end(), name), system.end())
            << name << " is no system DLL";
    }
    // The dialogs and message boxes come from user32.dll, so its absence would mean the wrong
    // table was read.
    EXPECT_NE(std::find(imported.begin(), imported.end(), "user32.dll"), imported.end());
}

}  // namespace
