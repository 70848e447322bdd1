// Rows for the row kernels' tests, placed where a stray access shows: a destination row at any
// distance from a cache line boundary with known bytes around it. Source rows that end right
// before or start right after a no-access page are hostemu::GuardedBlocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hostemu/GuardedBlock.h"
#include "plugin/RowStores.h"

// A destination row of `bytes` bytes followed by `after` bytes of a known pattern and then a
// no-access page, with the pattern in front of it up to the page start as well. Different
// values of `after` put the row's start at every distance from a 64-byte boundary.
class GuardedDestination {
public:
    static constexpr uint8_t pattern = 0xA5;
    GuardedDestination(size_t bytes, size_t after);
    uint8_t* row() const { return block_.data() + maxAfter - after_; }
    // The row's bytes, and whether every byte around them still holds the pattern.
    std::vector<uint8_t> rowBytes() const { return std::vector<uint8_t>(row(), row() + bytes_); }
    bool surroundingsIntact() const;

private:
    static constexpr size_t maxAfter = 64;
    size_t bytes_;
    size_t after_;
    hostemu::GuardedBlock block_;
};

// Random bytes from a fixed seed.
void fillRandom(uint8_t* bytes, size_t count, uint32_t seed);

// The ways a row kernel writes and fetches: plain stores, and streaming ones with the split
// lines at the row's ends written plainly or streamed; each kernel is made for each prefetch
// level, so every way runs with each.
struct RowWrites {
    const char* name;
    RowStores stores;
    SplitLines split;
    PrefetchLevel prefetch;
};
inline constexpr RowWrites everyRowWrites[] = {
    {"plain", RowStores::plain, SplitLines::plain, PrefetchLevel::first},
    {"streaming, split lines plain", RowStores::streaming, SplitLines::plain, PrefetchLevel::first},
    {"streaming, split lines streamed", RowStores::streaming, SplitLines::streamed,
     PrefetchLevel::first},
    {"plain, second-level prefetches", RowStores::plain, SplitLines::plain, PrefetchLevel::second},
    {"streaming, split lines plain, second-level prefetches", RowStores::streaming,
     SplitLines::plain, PrefetchLevel::second},
    {"streaming, split lines streamed, second-level prefetches", RowStores::streaming,
     SplitLines::streamed, PrefetchLevel::second}};

// A tile of one row, fetching nothing ahead, its split lines and prefetch level as given.
TileRows oneRow(const uint8_t* source, uint8_t* destination, size_t bytes, size_t pixelBytes,
                const RowWrites& writes);
