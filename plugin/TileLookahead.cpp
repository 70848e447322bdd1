// Addresses are computed in uintptr_t, which wraps, so a guess outside the host's buffer is
// never pointer arithmetic beyond an object; converting it back happens only for a prefetch.
#include "TileLookahead.h"

#include "ModuleState.h"

TileLookahead tileLookahead;

void resetTileLookahead() { tileLookahead = TileLookahead{}; }

uintptr_t foreseeNextInput(const void* inData, int32 inRowBytes, size_t pixelBytes) {
    const FilterRecord* record = currentFilterRecord();
    uintptr_t here = reinterpret_cast<uintptr_t>(inData);
    bool foreseen = here != 0 && tileLookahead.expectedInData == here &&
                    tileLookahead.expectedRowBytes == inRowBytes;
    tileLookahead.expectedInData = 0;
    if (!tileLookahead.hasNext) {
        return 0;
    }
    const Rect& next = tileLookahead.nextInRect;
    uintptr_t rows = static_cast<uintptr_t>(int32{next.top} - record->inRect.top);
    uintptr_t columns = static_cast<uintptr_t>(int32{next.left} - record->inRect.left);
    uintptr_t stride = static_cast<uintptr_t>(inRowBytes);
    tileLookahead.expectedInData = here + rows * stride + columns * pixelBytes;
    tileLookahead.expectedRowBytes = inRowBytes;
    return foreseen ? tileLookahead.expectedInData : 0;
}
