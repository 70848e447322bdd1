// What the native benchmark and the Windows one share: the cases, one timed Start pass through
// the host emulator (zero-copy, or copying every tile in and out), the references timed beside
// it, the rounds they run in (BenchmarkRounds.h) and the tables of ratios.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchmarkRounds.h"
#include "hostemu/HostEmulator.h"

namespace bench {

struct Layout {
    const char* name;
    int planes;
    int bytesPerSample;
};

extern const Layout layouts[6];
extern const char* const directionNames[4];  // index 1, 2, 3: the stored direction
constexpr int mainSide = 4096;
// Where the images' rows start, past a 64-byte line: a page-aligned image, and the 32 modulo
// 64 that a 32-bit C runtime's malloc gives. Both in the same memory, the rows moved.
constexpr int lineOffsets[] = {0, 32};
constexpr int largestLineOffset = 32;
constexpr int tileSide = 256;  // the pass's tiles, the host suggesting none

// The key a case's time is kept under: "start/rgb8/both/line32"; direction 0 for none.
std::string caseName(const std::string& kind, const Layout& layout, int direction, int lineOffset);

hostemu::Image randomImage(const Layout& layout, int side, int lineOffset);

// A copy whose stores bypass the caches, as a large memcpy may make them: the bandwidth limit.
void streamingCopy(const uint8_t* source, uint8_t* destination, size_t bytes);

// The straight copy along the pass's own walk: the same tiles in the same order, every tile's
// rows copied unchanged to the same place by the module's straight kernel on the module's
// schedule (streamed lines, the source fetched ahead on into the next tile). What the pass does
// but for the mirror: the reference its cost is judged by.
void tileWalkCopy(const uint8_t* source, uint8_t* destination, int32_t rowBytes, int side,
                  size_t pixelBytes);

enum class HostMode { zeroCopy, copying };

// Seconds of one Start pass: the module's entry point for the whole call, its share of it (the
// call less the time inside the host's advanceState and progress callbacks), and in a copying
// run what a memcpy of each tile's bytes from the input buffer to the output buffer took, timed
// right after the host lent them, where the kernel finds them.
struct PassSeconds {
    double call;
    double module;
    double tileMemcpy;
};

// One host over one image, which every direction's pass runs on.
class TimedPass {
public:
    TimedPass(PluginEntryProc entry, const Layout& layout, int side, HostMode mode, int lineOffset,
              bool timeTileMemcpy = false);
    ~TimedPass();
    PassSeconds run(int direction) { return runModule(entry_, direction); }
    // The same pass by another module, on the same host and in the same images.
    PassSeconds runModule(PluginEntryProc entry, int direction);
    hostemu::Host& host() { return *host_; }

private:
    PluginEntryProc entry_;
    std::unique_ptr<hostemu::Host> host_;
    BufferID parameters_[4];  // by direction
    bool timeTileMemcpy_;
};

// Adds a side's own cases of a layout to the ones interleaved with its passes: the native
// benchmark's cv::flip.
using ExtraCases = std::function<void(const Layout& layout, std::vector<Case>& cases)>;

// Loads another build of the module from a file, as this side's hosts load one; null if it
// cannot.
using ModuleLoader = std::function<PluginEntryProc(const std::string& path)>;

// The whole benchmark, as both sides run it. Arguments: --rounds N, --only TEXT (the layouts
// whose name contains TEXT), --module FILE (another build of the module, timed in place of
// this one, so that a pair can be timed both ways round), --against FILE (another build of
// the module, whose passes are timed in the same rounds, on the same images, and set against
// this one's), or --merge FILE... to print the tables from several processes' printouts.
// Without --merge it prints this process's medians.
int benchmarkMain(int argc, char** argv, PluginEntryProc entry, const ExtraCases& extras,
                  bool withFlip, const ModuleLoader& loadModule);

}  // namespace bench
