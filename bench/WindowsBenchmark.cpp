// The benchmark's rounds for the real Vorn2.8bf, loaded from beside this program as a host
// loads it, under Wine or Windows: the host emulator around it, the tile walk's straight copy
// and the streaming copy built from the module's own kernel sources by the same compiler,
// memcpy from the host's C runtime, no OpenCV. Arguments as for the native benchmark
// (PassTimings.h).
#include <cstdio>

#include "PassTimings.h"
#include "windows/tests/LoadedModule.h"

int main(int argc, char** argv) {
    if (vornEntry() == nullptr) {
        std::fputs("Vorn2.8bf not found beside this program\n", stderr);
        return 1;
    }
    return bench::benchmarkMain(
        argc, argv, vornEntry(), [](const bench::Layout&, std::vector<bench::Case>&) {}, false);
}
