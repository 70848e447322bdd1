// What the native benchmark and the Windows one share: the cases, one timed Start pass through
// the host emulator (zero-copy, or copying every tile in and out), the references timed beside
// it, and the tables of ratios. Each side times the cases its own way and keeps the best
// seconds of each under its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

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
constexpr int sweepSides[] = {2048, 4096, 8192};

// The key a case's best time is kept under. Side 0 is the table's own size.
std::string caseName(const std::string& kind, const Layout& layout, int direction, int side = 0);

size_t imageBytes(const Layout& layout, int side);
hostemu::Image randomImage(const Layout& layout, int side);

// A copy whose stores bypass the caches, as a large memcpy may make them: the bandwidth limit.
void streamingCopy(const uint8_t* source, uint8_t* destination, size_t bytes);

enum class HostMode { zeroCopy, copying };

// Seconds of one Start pass: the module's entry point for the whole call, its share of it (the call
// less the time inside the host's advanceState and progress callbacks), and in a copying run what a
// memcpy of each tile's bytes from the input buffer to the output buffer took, timed right after
// the host lent them, where the kernel finds them.
struct PassSeconds {
    double call;
    double module;
    double tileMemcpy;
};

class TimedPass {
public:
    TimedPass(PluginEntryProc entry, const Layout& layout, int direction, int side, HostMode mode,
              bool timeTileMemcpy = false);
    ~TimedPass();
    PassSeconds run();

private:
    PluginEntryProc entry_;
    std::unique_ptr<hostemu::Host> host_;
    bool timeTileMemcpy_;
};

// Prints the zero-copy table, the copy-mode table and the size sweep from the best seconds by
// case name; cases not timed in this run print as "nan".
void printTables(const std::map<std::string, double>& seconds, bool withFlip);

}  // namespace bench
