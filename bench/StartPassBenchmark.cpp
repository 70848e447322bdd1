// Times the whole Start pass through the host emulator, zero-copy and copying every tile, and in
// the same run memcpy and a streaming copy of the same bytes, OpenCV's cv::flip on the same
// image and a plain copy along the same tile walk, then prints each case's ratios. Ratios from
// one run on one machine are what count; the times themselves depend on the machine and its
// load.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "PassTimings.h"
#include "plugin/EntryPoint.h"

namespace {

using bench::HostMode;
using bench::Layout;
using bench::layouts;
using bench::mainSide;

// cv::flip's codes: 1 around the vertical axis (left-right), 0 top-bottom, -1 both.
int flipCodeFor(int direction) { return direction == 1 ? 1 : direction == 2 ? 0 : -1; }

int cvTypeFor(const Layout& layout) {
    return CV_MAKETYPE(layout.bytesPerSample == 1 ? CV_8U : CV_16U, layout.planes);
}

// Zero-copy passes are timed whole; copying passes by the module's share, or by the memcpy of
// the tile bytes that stands beside it.
enum class PassClock { call, module, tileMemcpy };

void startPass(benchmark::State& state, Layout layout, int direction, int side, HostMode mode,
               PassClock passClock) {
    bench::TimedPass pass(ENTRYPOINT, layout, direction, side, mode,
                          passClock == PassClock::tileMemcpy);
    for (auto _ : state) {
        bench::PassSeconds seconds = pass.run();
        double timed = passClock == PassClock::call     ? seconds.call
                       : passClock == PassClock::module ? seconds.module
                                                        : seconds.tileMemcpy;
        state.SetIterationTime(timed);
    }
}

void copyBytes(benchmark::State& state, Layout layout, int side, bool streaming) {
    size_t bytes = bench::imageBytes(layout, side);
    std::vector<uint8_t> source(bytes, 1);
    std::vector<uint8_t> destination(bytes, 2);
    for (auto _ : state) {
        if (streaming) {
            bench::streamingCopy(source.data(), destination.data(), bytes);
        } else {
            std::memcpy(destination.data(), source.data(), bytes);
        }
        benchmark::ClobberMemory();
    }
}

// The walk the Start pass makes, without the mirror inside a row: each 256x256 output tile
// takes its rows, whole, from the input tile the plan pairs it with, in the same order.
void tileWalkCopy(benchmark::State& state, Layout layout, int direction) {
    constexpr int tile = 256;
    hostemu::Image source = bench::randomImage(layout, mainSide);
    hostemu::Image destination(mainSide, mainSide, layout.planes, layout.bytesPerSample);
    bool mirrorsRows = direction != 1;
    bool mirrorsColumns = direction != 2;
    size_t segmentBytes = tile * source.pixelBytes();
    for (auto _ : state) {
        for (int top = 0; top < mainSide; top += tile) {
            int inTop = mirrorsRows ? mainSide - top - tile : top;
            for (int left = 0; left < mainSide; left += tile) {
                int inLeft = mirrorsColumns ? mainSide - left - tile : left;
                for (int y = 0; y < tile; ++y) {
                    int inY = mirrorsRows ? inTop + tile - 1 - y : inTop + y;
                    std::memcpy(destination.pixel(left, top + y), source.pixel(inLeft, inY),
                                segmentBytes);
                }
            }
        }
        benchmark::ClobberMemory();
    }
}

void openCvFlip(benchmark::State& state, Layout layout, int direction) {
    hostemu::Image image = bench::randomImage(layout, mainSide);
    cv::Mat source(mainSide, mainSide, cvTypeFor(layout), image.row(0), size_t(image.rowBytes()));
    cv::Mat destination(mainSide, mainSide, cvTypeFor(layout), cv::Scalar::all(0));
    for (auto _ : state) {
        cv::flip(source, destination, flipCodeFor(direction));
        benchmark::ClobberMemory();
    }
}

// Keeps the best time per iteration of each benchmark over its repetitions, for the ratio
// tables: on a shared machine the fastest repetition is the one least disturbed by others.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that a saved table stays plain text.
    RecordingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) {
                continue;
            }
            std::string key = run.run_name.str();
            // The case's own name, without what Google Benchmark appends.
            key = key.substr(0, std::min(key.find("/iterations:"), key.find("/manual_time")));
            double time = run.GetAdjustedRealTime() * 1e-9;
            auto known = seconds.find(key);
            if (known == seconds.end() || time < known->second) {
                seconds[key] = time;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

// The emulator's copying takes far longer than the module's share of a copying pass, so
// those runs are counted, not timed to a total.
void registerPass(const std::string& name, Layout layout, int direction, int side, HostMode mode,
                  PassClock passClock) {
    benchmark::internal::Benchmark* pass = benchmark::RegisterBenchmark(
        name.c_str(), startPass, layout, direction, side, mode, passClock);
    pass->UseManualTime();
    if (mode == HostMode::copying) {
        pass->Iterations(2);
    }
}

void registerAll() {
    using bench::caseName;
    for (const Layout& layout : layouts) {
        benchmark::RegisterBenchmark(caseName("memcpy", layout, 0).c_str(), copyBytes, layout,
                                     mainSide, false);
        benchmark::RegisterBenchmark(caseName("stream", layout, 0).c_str(), copyBytes, layout,
                                     mainSide, true);
        for (int direction = 1; direction <= 3; ++direction) {
            registerPass(caseName("start", layout, direction), layout, direction, mainSide,
                         HostMode::zeroCopy, PassClock::call);
            benchmark::RegisterBenchmark(caseName("flip", layout, direction).c_str(), openCvFlip,
                                         layout, direction);
            benchmark::RegisterBenchmark(caseName("walk", layout, direction).c_str(), tileWalkCopy,
                                         layout, direction);
            registerPass(caseName("copymode", layout, direction), layout, direction, mainSide,
                         HostMode::copying, PassClock::module);
            registerPass(caseName("tilememcpy", layout, direction), layout, direction, mainSide,
                         HostMode::copying, PassClock::tileMemcpy);
        }
    }
    for (const Layout& layout : layouts) {
        for (int side : bench::sweepSides) {
            if (side == mainSide) {
                continue;  // the table's own cases
            }
            registerPass(caseName("start", layout, 1, side), layout, 1, side, HostMode::zeroCopy,
                         PassClock::call);
            benchmark::RegisterBenchmark(caseName("stream", layout, 0, side).c_str(), copyBytes,
                                         layout, side, true);
            benchmark::RegisterBenchmark(caseName("memcpy", layout, 0, side).c_str(), copyBytes,
                                         layout, side, false);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    arguments.insert(arguments.begin() + 1, repetitions);
    argc = int(arguments.size());
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    registerAll();
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::printTables(reporter.seconds, true);
    benchmark::Shutdown();
    return 0;
}
