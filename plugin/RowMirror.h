// One row of a tile copied with its pixels in reverse order; the bytes inside each pixel keep
// their order (a 16-bit sample is two bytes that move together). Reads exactly pixels x
// pixelBytes bytes from source and writes as many to destination, never one outside them;
// the two rows never overlap.
#pragma once

#include <cstddef>
#include <cstdint>

typedef void (*RowReverser)(const uint8_t* source, uint8_t* destination, size_t pixels,
                            size_t pixelBytes);

// The instruction sets a reverser may use, each including the ones before it.
enum class RowInstructions { scalar, sse2, ssse3, avx2 };

// The most this processor offers.
RowInstructions availableRowInstructions();

// The fastest reverser for pixels of this size using at most the given instructions.
RowReverser rowReverserFor(size_t pixelBytes, RowInstructions limit);
inline RowReverser rowReverserFor(size_t pixelBytes) {
    return rowReverserFor(pixelBytes, availableRowInstructions());
}
