/*
 * Loads the module from the test program's own directory on first use, keeps the handle, and looks
 * up the ENTRYPOINT export in it.
 */
#include "LoadedModule.h"

#include <string>

HMODULE vornModule() {
    static HMODULE module = [] {
        char path[MAX_PATH];
        DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string directory(path, length);
        // The separator is kept for the file name to follow.
        directory.resize(directory.find_last_of("\\/") + 1);
        return LoadLibraryA((directory + "Vorn2.8bf").c_str());
    }();
    return module;
}

PluginEntryProc vornEntry() {
    return reinterpret_cast<PluginEntryProc>(
        reinterpret_cast<void*>(GetProcAddress(vornModule(), "ENTRYPOINT")));
}
