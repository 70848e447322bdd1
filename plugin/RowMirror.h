// A tile's rows copied with their pixels in reverse order; the bytes inside each pixel keep
// their order (a 16-bit sample is two bytes that move together). Reads exactly rowBytes bytes
// of each source row and writes as many to its destination row, never one outside them; source
// and destination never overlap.
#pragma once

#include <cstddef>

#include "RowStores.h"

typedef void (*RowReverser)(const TileRows& tile);

// The fastest reverser for pixels of this size using at most the given instructions. Streaming
// stores need SSSE3 and a pixel size of 1, 2, 3, 4, 6 or 8 bytes; other reversers store plainly.
RowReverser rowReverserFor(size_t pixelBytes, RowInstructions limit,
                           RowStores stores = RowStores::plain);
inline RowReverser rowReverserFor(size_t pixelBytes) {
    return rowReverserFor(pixelBytes, availableRowInstructions());
}
