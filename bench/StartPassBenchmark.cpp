// Times the whole Start pass through the host emulator's zero-copy mode, and in the same run
// memcpy of the same bytes, OpenCV's cv::flip on the same image, the pass with one whole-image
// tile and a plain copy along the same tile walk, then prints each case's ratios. Ratios from
// one run on one machine are what count; the times themselves depend on the machine and its
// load.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hostemu/HostEmulator.h"
#include "plugin/EntryPoint.h"

namespace {

struct Layout {
    const char* name;
    int planes;
    int bytesPerSample;
};

const Layout layouts[] = {{"gray8", 1, 1},  {"rgb8", 3, 1},  {"rgba8", 4, 1},
                          {"gray16", 1, 2}, {"rgb16", 3, 2}, {"rgba16", 4, 2}};
const char* directionNames[] = {"", "horizontal", "vertical", "both"};
constexpr int mainSide = 4096;

// cv::flip's codes: 1 around the vertical axis (left-right), 0 top-bottom, -1 both.
int flipCodeFor(int direction) { return direction == 1 ? 1 : direction == 2 ? 0 : -1; }

int cvTypeFor(const Layout& layout) {
    return CV_MAKETYPE(layout.bytesPerSample == 1 ? CV_8U : CV_16U, layout.planes);
}

hostemu::Image randomImage(int side, const Layout& layout) {
    hostemu::Image image(side, side, layout.planes, layout.bytesPerSample);
    image.fillRandom(1);
    return image;
}

void startPass(benchmark::State& state, Layout layout, int direction, int side, bool oneTile) {
    hostemu::HostConfig config;
    config.zeroCopy = true;
    if (oneTile) {
        config.outTileHeight = static_cast<int16>(side);
        config.outTileWidth = static_cast<int16>(side);
    }
    hostemu::Host host(randomImage(side, layout), config, ENTRYPOINT);
    host.newParameterBlock(direction);
    for (auto _ : state) {
        host.clearEvents();
        if (host.call(filterSelectorStart) != noErr) {
            state.SkipWithError("Start failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(side) * side * layout.planes *
                            layout.bytesPerSample);
}

void copyBytes(benchmark::State& state, Layout layout, int side) {
    size_t bytes = size_t(side) * side * layout.planes * layout.bytesPerSample;
    std::vector<uint8_t> source(bytes, 1);
    std::vector<uint8_t> destination(bytes, 2);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}

// The walk the Start pass makes, without the mirror inside a row: each 256x256 output tile
// takes its rows, whole, from the input tile the plan pairs it with, in the same order. What
// this costs over one memcpy is the price of the tile walk itself.
void tileWalkCopy(benchmark::State& state, Layout layout, int direction) {
    constexpr int tile = 256;
    hostemu::Image source = randomImage(mainSide, layout);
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
    state.SetBytesProcessed(state.iterations() * int64_t(source.rowBytes()) * mainSide);
}

void openCvFlip(benchmark::State& state, Layout layout, int direction) {
    hostemu::Image image = randomImage(mainSide, layout);
    cv::Mat source(mainSide, mainSide, cvTypeFor(layout), image.row(0), size_t(image.rowBytes()));
    cv::Mat destination(mainSide, mainSide, cvTypeFor(layout), cv::Scalar::all(0));
    for (auto _ : state) {
        cv::flip(source, destination, flipCodeFor(direction));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(image.rowBytes()) * mainSide);
}

// Keeps the best time per iteration of each benchmark over its repetitions, for the ratio
// table: on a shared machine the fastest repetition is the one least disturbed by others.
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

std::string name(const std::string& kind, const Layout& layout, int direction) {
    return kind + "/" + layout.name +
           (direction ? std::string("/") + directionNames[direction] : "");
}

// The size sweep times rgb8 left-right; at the table's size it reuses the table's cases.
std::string sweepName(const std::string& kind, int side) {
    std::string tableName = name(kind, layouts[1], kind == "memcpy" ? 0 : 1);
    return side == mainSide ? tableName : "size/" + tableName + "/" + std::to_string(side);
}

void registerAll() {
    for (const Layout& layout : layouts) {
        benchmark::RegisterBenchmark(name("memcpy", layout, 0).c_str(), copyBytes, layout,
                                     mainSide);
        for (int direction = 1; direction <= 3; ++direction) {
            benchmark::RegisterBenchmark(name("start", layout, direction).c_str(), startPass,
                                         layout, direction, mainSide, false);
            benchmark::RegisterBenchmark(name("flip", layout, direction).c_str(), openCvFlip,
                                         layout, direction);
            benchmark::RegisterBenchmark(name("onetile", layout, direction).c_str(), startPass,
                                         layout, direction, mainSide, true);
            benchmark::RegisterBenchmark(name("walk", layout, direction).c_str(), tileWalkCopy,
                                         layout, direction);
        }
    }
    for (int side = 512; side <= 8192; side *= 2) {
        if (side == mainSide) {
            continue;  // the table's own rgb8 cases
        }
        benchmark::RegisterBenchmark(sweepName("start", side).c_str(), startPass, layouts[1], 1,
                                     side, false);
        benchmark::RegisterBenchmark(sweepName("memcpy", side).c_str(), copyBytes, layouts[1],
                                     side);
    }
}

// Best seconds per iteration of one benchmark; NaN for one filtered out of this run, so that
// its ratios print as "nan".
double bestTime(const std::map<std::string, double>& seconds, const std::string& key) {
    auto found = seconds.find(key);
    return found == seconds.end() ? std::nan("") : found->second;
}

void printLayoutTable(const std::map<std::string, double>& seconds) {
    std::printf("\n%-8s %-11s %10s %10s %12s %12s %10s %10s\n", "layout", "direction", "start ms",
                "/ memcpy", "/ cv::flip", "256 tiles/1", "walk ms", "walk/mcpy");
    for (const Layout& layout : layouts) {
        for (int direction = 1; direction <= 3; ++direction) {
            double start = bestTime(seconds, name("start", layout, direction));
            if (std::isnan(start)) {
                continue;
            }
            double copy = bestTime(seconds, name("memcpy", layout, 0));
            double walk = bestTime(seconds, name("walk", layout, direction));
            std::printf("%-8s %-11s %10.2f %10.3f %12.3f %12.3f %10.2f %10.3f\n", layout.name,
                        directionNames[direction], start * 1e3, start / copy,
                        start / bestTime(seconds, name("flip", layout, direction)),
                        start / bestTime(seconds, name("onetile", layout, direction)), walk * 1e3,
                        walk / copy);
        }
    }
}

// memcpy steps up the same way once the images no longer fit in the caches.
void printSizeSweep(const std::map<std::string, double>& seconds) {
    double startBase = bestTime(seconds, sweepName("start", 512)) / (512.0 * 512.0);
    double copyBase = bestTime(seconds, sweepName("memcpy", 512)) / (512.0 * 512.0);
    if (std::isnan(startBase)) {
        return;
    }
    std::printf("\nrgb8 left-right by size (time per pixel, relative to 512x512):\n");
    std::printf("  %-13s %8s %8s %10s\n", "size", "start", "memcpy", "/ memcpy");
    for (int side = 512; side <= 8192; side *= 2) {
        double pixels = double(side) * side;
        double startTime = bestTime(seconds, sweepName("start", side));
        double copyTime = bestTime(seconds, sweepName("memcpy", side));
        std::printf("  %5d x %-5d %8.3f %8.3f %10.3f\n", side, side, startTime / pixels / startBase,
                    copyTime / pixels / copyBase, startTime / copyTime);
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
    printLayoutTable(reporter.seconds);
    printSizeSweep(reporter.seconds);
    benchmark::Shutdown();
    return 0;
}
