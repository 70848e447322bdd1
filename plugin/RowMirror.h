// One row of a tile copied with its pixels in reverse order; the bytes inside each pixel keep
// their order (a 16-bit sample is two bytes that move together). Reads exactly pixels x
// pixelBytes bytes from source and writes as many to destination, never one outside them;
// the two rows never overlap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RowStores.h"

typedef void (*RowReverser)(const uint8_t* source, uint8_t* destination, size_t pixels,
                            size_t pixelBytes);

// The fastest reverser for pixels of this size using at most the given instructions. Streaming
// stores need SSSE3 and a pixel size of 1, 2, 3, 4, 6 or 8 bytes; other reversers store plainly.
RowReverser rowReverserFor(size_t pixelBytes, RowInstructions limit,
                           RowStores stores = RowStores::plain);
inline RowReverser rowReverserFor(size_t pixelBytes) {
    return rowReverserFor(pixelBytes, availableRowInstructions());
}
