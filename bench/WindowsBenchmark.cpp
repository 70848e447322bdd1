// The benchmark's tables for the real Vorn2.8bf, loaded from beside this program as a host
// loads it, under Wine or Windows: the host emulator around it, memcpy from the host's C
// runtime, no OpenCV. Each case runs a few times and keeps its best time; an optional argument
// runs only the cases whose name contains it (for example rgb8).
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PassTimings.h"
#include "windows/tests/LoadedModule.h"

namespace {

using bench::caseName;
using bench::HostMode;
using bench::Layout;

constexpr int repetitions = 5;

struct Run {
    std::string filter;
    std::map<std::string, double> seconds;

    bool wanted(const std::string& name) const { return name.find(filter) != std::string::npos; }
    // Keeps the best of a few runs after one to warm up.
    void time(const std::string& name, const std::function<double()>& once) {
        if (!wanted(name)) {
            return;
        }
        once();
        double best = INFINITY;
        for (int i = 0; i < repetitions; ++i) {
            best = std::fmin(best, once());
        }
        seconds[name] = best;
        std::printf("%-36s %10.3f ms\n", name.c_str(), best * 1e3);
        std::fflush(stdout);
    }
};

double secondsOf(const std::function<void()>& work) {
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    work();
    QueryPerformanceCounter(&end);
    return double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

void timeCopies(Run& run, const Layout& layout, int side) {
    std::string copyName = caseName("memcpy", layout, 0, side);
    std::string streamName = caseName("stream", layout, 0, side);
    if (!run.wanted(copyName) && !run.wanted(streamName)) {
        return;
    }
    size_t bytes = bench::imageBytes(layout, side);
    std::vector<uint8_t> source(bytes, 1);
    std::vector<uint8_t> destination(bytes, 2);
    run.time(copyName, [&] {
        return secondsOf([&] { std::memcpy(destination.data(), source.data(), bytes); });
    });
    run.time(streamName, [&] {
        return secondsOf([&] { bench::streamingCopy(source.data(), destination.data(), bytes); });
    });
}

void timePass(Run& run, const std::string& name, const Layout& layout, int direction, int side,
              HostMode mode, bool tileMemcpy) {
    if (!run.wanted(name)) {
        return;
    }
    bench::TimedPass pass(vornEntry(), layout, direction, side, mode, tileMemcpy);
    run.time(name, [&] {
        bench::PassSeconds seconds = pass.run();
        return mode == HostMode::zeroCopy ? seconds.call
               : tileMemcpy               ? seconds.tileMemcpy
                                          : seconds.module;
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (vornEntry() == nullptr) {
        std::fputs("Vorn2.8bf not found beside this program\n", stderr);
        return 1;
    }
    Run run;
    run.filter = argc > 1 ? argv[1] : "";
    std::printf("Vorn2.8bf, %d-bit, best of %d\n", int(sizeof(void*) * 8), repetitions);
    for (const Layout& layout : bench::layouts) {
        timeCopies(run, layout, bench::mainSide);
        for (int direction = 1; direction <= 3; ++direction) {
            timePass(run, caseName("start", layout, direction), layout, direction, bench::mainSide,
                     HostMode::zeroCopy, false);
            timePass(run, caseName("copymode", layout, direction), layout, direction,
                     bench::mainSide, HostMode::copying, false);
            timePass(run, caseName("tilememcpy", layout, direction), layout, direction,
                     bench::mainSide, HostMode::copying, true);
        }
    }
    for (const Layout& layout : bench::layouts) {
        for (int side : bench::sweepSides) {
            if (side == bench::mainSide) {
                continue;  // the table's own cases
            }
            timePass(run, caseName("start", layout, 1, side), layout, 1, side, HostMode::zeroCopy,
                     false);
            timeCopies(run, layout, side);
        }
    }
    bench::printTables(run.seconds, false);
    return 0;
}
