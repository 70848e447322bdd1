// A destination row between patterned bytes, and random test rows.
#include "RowBuffers.h"

#include <cstring>
#include <random>

// The block always has room for the largest gap, so `after` must not exceed maxAfter: 10 bytes
// with `after` 3 give 74 bytes, the row at offsets 61 to 70.
GuardedDestination::GuardedDestination(size_t bytes, size_t after)
    : bytes_(bytes), after_(after), block_(bytes + maxAfter) {
    std::memset(block_.data(), pattern, block_.size());
}

bool GuardedDestination::surroundingsIntact() const {
    const uint8_t* start = block_.data();
    const uint8_t* end = start + block_.size();
    for (const uint8_t* at = start; at < end; ++at) {
        bool inRow = at >= row() && at < row() + bytes_;
        if (!inRow && *at != pattern) {
            return false;
        }
    }
    return block_.spareIntact();
}

void fillRandom(uint8_t* bytes, size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    // One draw per byte, so with one seed a shorter row is the start of a longer one.
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(random());
    }
}

TileRows oneRow(const uint8_t* source, uint8_t* destination, size_t bytes, size_t pixelBytes,
                const RowWrites& writes) {
    // `writes.stores` is not passed on: the caller must choose the kernel by it.
    return {source,      0, destination, 0, 1, bytes, pixelBytes, {0, 0, 0, 0, writes.prefetch},
            writes.split};
}
