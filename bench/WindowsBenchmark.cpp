// The benchmark's rounds for the real Vorn2.8bf, loaded from beside this program as a host
// loads it, under Wine or Windows: the host emulator around it, the tile walk's straight copy
// and the streaming copy built from the module's own kernel sources by the same compiler,
// memcpy from the host's C runtime, no OpenCV. Arguments as for the native benchmark
// (PassTimings.h).
#include <cstdio>
#include <string>

#include "PassTimings.h"
#include "windows/tests/LoadedModule.h"

namespace {

// Another build of the module, loaded as a host loads a second plug-in.
PluginEntryProc loadOtherModule(const std::string& path) {
    HMODULE module = LoadLibraryA(path.c_str());
    return module == nullptr ? nullptr
                             : reinterpret_cast<PluginEntryProc>(
                                   reinterpret_cast<void*>(GetProcAddress(module, "ENTRYPOINT")));
}

}  // namespace

int main(int argc, char** argv) {
    if (vornEntry() == nullptr) {
        std::fputs("Vorn2.8bf not found beside this program\n", stderr);
        return 1;
    }
    return bench::benchmarkMain(
        argc, argv, vornEntry(), [](const bench::Layout&, std::vector<bench::Case>&) {}, false,
        loadOtherModule);
}
