// What the kernel may know of the next tile before the host hands it over: its input rectangle,
// from the plan, and where its samples will probably lie, guessed from where the host put this
// tile. The guess is an integer, never a pointer into memory the module was not given, and it
// only ever reaches a prefetch, a hint that cannot fault.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../host/PIFilter.h"

struct TileLookahead {
    bool hasNext;              // the pass has a tile after the current one
    Rect nextInRect;           // that tile's input rectangle
    uintptr_t expectedInData;  // where the current tile's input was foretold to lie (0: nowhere)
    int32 expectedRowBytes;
};

// Set by the tile loop; read and advanced by the kernels.
extern TileLookahead tileLookahead;

// No tile foretold: at the start and end of every pass.
void resetTileLookahead();

// For the current tile, whose input is at inData: foretells where the next tile's input will
// lie if the host places tiles as it placed this one, as one buffer whose rows are inRowBytes
// apart (a host that lends the image itself). Returns that address only when the host put the
// current tile where the last one foretold, else 0: a host that copies every tile into a buffer
// of its own places them anywhere, and brings each into the cache itself.
uintptr_t foreseeNextInput(const void* inData, int32 inRowBytes, size_t pixelBytes);
