// The host's callbacks carry no context, so the timing wrappers around them find the pass being
// timed through one file-level pointer: one TimedPass runs at a time.
#include "PassTimings.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plugin/RowCopy.h"

namespace bench {

const Layout layouts[6] = {{"gray8", 1, 1},  {"rgb8", 3, 1},  {"rgba8", 4, 1},
                           {"gray16", 1, 2}, {"rgb16", 3, 2}, {"rgba16", 4, 2}};
const char* const directionNames[4] = {"", "horizontal", "vertical", "both"};

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

struct CallbackClock {
    PluginEntryProc entry;
    FilterRecord* record;
    AdvanceStateProc advanceState;
    ProgressProc progress;
    bool timeTileMemcpy;
    double inEntry;
    double inHost;
    double tileMemcpy;
};

CallbackClock* activeClock = nullptr;

void copyTileBytes(const FilterRecord& record) {
    const uint8_t* in = static_cast<const uint8_t*>(record.inData);
    uint8_t* out = static_cast<uint8_t*>(record.outData);
    int32 rows = int32{record.outRect.bottom} - record.outRect.top;
    int32 samples = (int32{record.outRect.right} - record.outRect.left) * record.planes;
    size_t rowBytes = static_cast<size_t>(samples) * (record.imageMode >= plugInModeGray16 ? 2 : 1);
    for (int32 y = 0; y < rows; ++y) {
        std::memcpy(out + static_cast<ptrdiff_t>(y) * record.outRowBytes,
                    in + static_cast<ptrdiff_t>(y) * record.inRowBytes, rowBytes);
    }
}

OSErr PI_CDECL timedAdvanceState() {
    CallbackClock& clock = *activeClock;
    Clock::time_point start = Clock::now();
    OSErr result = clock.advanceState();
    Clock::time_point lent = Clock::now();
    clock.inHost += secondsBetween(start, lent);
    if (result == noErr && clock.timeTileMemcpy && clock.record->outData != nullptr) {
        copyTileBytes(*clock.record);
        Clock::time_point copied = Clock::now();
        clock.tileMemcpy += secondsBetween(lent, copied);
        clock.inHost += secondsBetween(lent, copied);
    }
    return result;
}

void PI_CDECL timedProgress(int32 done, int32 total) {
    CallbackClock& clock = *activeClock;
    Clock::time_point start = Clock::now();
    clock.progress(done, total);
    clock.inHost += secondsBetween(start, Clock::now());
}

// The module's entry point, timed by itself: the host's own work around the call (writing back
// the last tile, checking its images) is not the module's.
void PI_CDECL timedEntry(int16 selector, void* record, intptr_t* data, int16* result) {
    CallbackClock& clock = *activeClock;
    Clock::time_point start = Clock::now();
    clock.entry(selector, record, data, result);
    clock.inEntry += secondsBetween(start, Clock::now());
}

}  // namespace

std::string caseName(const std::string& kind, const Layout& layout, int direction, int side) {
    std::string name = kind + "/" + layout.name;
    if (direction != 0) {
        name += std::string("/") + directionNames[direction];
    }
    if (side != 0 && side != mainSide) {
        name += "/" + std::to_string(side);
    }
    return name;
}

size_t imageBytes(const Layout& layout, int side) {
    return size_t(side) * size_t(side) * size_t(layout.planes) * size_t(layout.bytesPerSample);
}

hostemu::Image randomImage(const Layout& layout, int side) {
    hostemu::Image image(side, side, layout.planes, layout.bytesPerSample);
    image.fillRandom(1);
    return image;
}

void streamingCopy(const uint8_t* source, uint8_t* destination, size_t bytes) {
    TileRows whole{source, 0, destination, 0, 1, bytes, 1, {0, 0, 0, 0}};
    rowCopierFor(availableRowInstructions(), RowStores::streaming)(whole);
}

TimedPass::TimedPass(PluginEntryProc entry, const Layout& layout, int direction, int side,
                     HostMode mode, bool timeTileMemcpy)
    : entry_(entry), timeTileMemcpy_(timeTileMemcpy) {
    hostemu::HostConfig config;
    config.zeroCopy = mode == HostMode::zeroCopy;
    host_ = std::make_unique<hostemu::Host>(randomImage(layout, side), config, timedEntry);
    host_->newParameterBlock(direction);
}

TimedPass::~TimedPass() = default;

PassSeconds TimedPass::run() {
    FilterRecord& record = host_->record();
    CallbackClock clock{
        entry_, &record, record.advanceState, record.progressProc, timeTileMemcpy_, 0, 0, 0};
    activeClock = &clock;
    record.advanceState = timedAdvanceState;
    record.progressProc = timedProgress;
    host_->clearEvents();
    OSErr result = host_->call(filterSelectorStart);
    record.advanceState = clock.advanceState;
    record.progressProc = clock.progress;
    activeClock = nullptr;
    if (result != noErr) {
        std::fprintf(stderr, "Start failed with %d\n", result);
        return {std::nan(""), std::nan(""), std::nan("")};
    }
    return {clock.inEntry, clock.inEntry - clock.inHost, clock.tileMemcpy};
}

namespace {

double best(const std::map<std::string, double>& seconds, const std::string& key) {
    auto found = seconds.find(key);
    return found == seconds.end() ? std::nan("") : found->second;
}

void printZeroCopyTable(const std::map<std::string, double>& seconds, bool withFlip) {
    std::printf("\nZero-copy Start pass, %dx%d, 256x256 tiles (ratios: pass / reference)\n",
                mainSide, mainSide);
    std::printf("%-8s %-11s %9s %9s %9s %9s %10s", "layout", "direction", "start ms", "memcpy ms",
                "/ memcpy", "stream ms", "/ stream");
    if (withFlip) {
        std::printf(" %10s %9s %9s", "/ cv::flip", "walk ms", "walk/mcpy");
    }
    std::printf("\n");
    for (const Layout& layout : layouts) {
        double copy = best(seconds, caseName("memcpy", layout, 0));
        double stream = best(seconds, caseName("stream", layout, 0));
        for (int direction = 1; direction <= 3; ++direction) {
            double start = best(seconds, caseName("start", layout, direction));
            if (std::isnan(start)) {
                continue;
            }
            std::printf("%-8s %-11s %9.2f %9.2f %9.3f %9.2f %10.3f", layout.name,
                        directionNames[direction], start * 1e3, copy * 1e3, start / copy,
                        stream * 1e3, start / stream);
            if (withFlip) {
                double walk = best(seconds, caseName("walk", layout, direction));
                std::printf(" %10.3f %9.2f %9.3f",
                            start / best(seconds, caseName("flip", layout, direction)), walk * 1e3,
                            walk / copy);
            }
            std::printf("\n");
        }
    }
}

void printCopyModeTable(const std::map<std::string, double>& seconds) {
    std::printf(
        "\nCopying host, %dx%d: the module's share of the pass against memcpy of the same "
        "tile bytes at the same moment\n",
        mainSide, mainSide);
    std::printf("%-8s %-11s %10s %14s %9s\n", "layout", "direction", "module ms", "tile memcpy ms",
                "/ memcpy");
    for (const Layout& layout : layouts) {
        for (int direction = 1; direction <= 3; ++direction) {
            double module = best(seconds, caseName("copymode", layout, direction));
            if (std::isnan(module)) {
                continue;
            }
            double tileCopy = best(seconds, caseName("tilememcpy", layout, direction));
            std::printf("%-8s %-11s %10.2f %14.2f %9.3f\n", layout.name, directionNames[direction],
                        module * 1e3, tileCopy * 1e3, module / tileCopy);
        }
    }
}

void printSizeSweep(const std::map<std::string, double>& seconds) {
    std::printf("\nLeft-right by size, zero-copy (ratios: pass / reference at the same size)\n");
    std::printf("%-8s %-11s %9s %9s %9s %9s\n", "layout", "size", "start ms", "stream ms",
                "/ stream", "/ memcpy");
    for (const Layout& layout : layouts) {
        for (int side : sweepSides) {
            double start = best(seconds, caseName("start", layout, 1, side));
            if (std::isnan(start)) {
                continue;
            }
            double stream = best(seconds, caseName("stream", layout, 0, side));
            double copy = best(seconds, caseName("memcpy", layout, 0, side));
            std::string size = std::to_string(side) + "x" + std::to_string(side);
            std::printf("%-8s %-11s %9.2f %9.2f %9.3f %9.3f\n", layout.name, size.c_str(),
                        start * 1e3, stream * 1e3, start / stream, start / copy);
        }
    }
}

}  // namespace

void printTables(const std::map<std::string, double>& seconds, bool withFlip) {
    printZeroCopyTable(seconds, withFlip);
    printCopyModeTable(seconds);
    printSizeSweep(seconds);
}

}  // namespace bench
