// The schedule of one tile. Rows are copied in the order the output is laid out; the source is
// prefetched a few KB ahead in that order, on into the next tile's rows when the host's
// placement foretells them (TileLookahead.h), and a reversed row from its highest line down,
// the order it is read in. Output tiles that are rows of a larger image, or too large to stay
// in the cache, take streaming stores; a compact tile that a copying host reads straight back
// takes plain ones. A tile written with streaming stores is fenced once before it returns.
#include "MirrorKernels.h"

#include <cstddef>
#include <cstdint>

#include "ErrorMessages.h"
#include "ModuleState.h"
#include "RowCopy.h"
#include "RowMirror.h"
#include "TileLookahead.h"

namespace {

struct TileShape {
    int32 height;  // rows
    int32 width;   // pixels per row
    int32 planes;  // samples per pixel
};

TileShape currentTileShape() {
    const FilterRecord* record = currentFilterRecord();
    return {int32{record->outRect.bottom} - record->outRect.top,
            int32{record->outRect.right} - record->outRect.left, record->planes};
}

// A compact output tile up to this size is left in the cache for the host that reads it back.
constexpr size_t cachedTileBytes = 1024 * 1024;

size_t absoluteBytes(int32 rowBytes) {
    return rowBytes < 0 ? 0 - static_cast<size_t>(rowBytes) : static_cast<size_t>(rowBytes);
}

// A buffer of the host's own for this one tile: its rows lie close together, and it is small
// enough that the host, which has just written it or will read it back at once, finds it in
// the cache. Otherwise its rows are rows of a larger image, or too many to stay cached.
bool isCompactTile(int32 rows, size_t rowBytes, int32 stride) {
    size_t strideBytes = absoluteBytes(stride);
    size_t span = strideBytes > rowBytes ? strideBytes : rowBytes;
    return strideBytes < 2 * rowBytes && static_cast<size_t>(rows) <= cachedTileBytes / span;
}

// The input's stride and the offset of its last row count samples: halved for 2-byte samples
// by truncating division, the last row's offset being the halved byte offset, so hosts with odd
// input strides see exactly that walk. Output rows are placed by the byte stride itself: an odd
// outRowBytes must not move a 16-bit tile's rows into the host's padding.
template <typename Sample>
void mirrorTile(const Sample* source, uint8_t* destination) {
    const FilterRecord* record = currentFilterRecord();
    TileShape shape = currentTileShape();
    Direction direction = *directionRef;
    if (!isValidDirection(direction)) {
        resultCode = errorAlreadyShown;
        return;
    }
    if (shape.height <= 0 || shape.width <= 0 || shape.planes <= 0) {
        return;
    }
    bool mirrorsRows = direction != directionHorizontal;
    bool mirrorsColumns = direction != directionVertical;
    ptrdiff_t inStride = record->inRowBytes / static_cast<int32>(sizeof(Sample));
    ptrdiff_t lastRow = shape.height - 1;
    ptrdiff_t lastInRowOffset = lastRow * record->inRowBytes / static_cast<int32>(sizeof(Sample));
    size_t pixelBytes = static_cast<size_t>(shape.planes) * sizeof(Sample);
    size_t rowBytes = static_cast<size_t>(shape.width) * pixelBytes;
    const Sample* firstRead = source + (mirrorsRows ? lastInRowOffset : 0);
    ptrdiff_t readAdvance = (mirrorsRows ? -inStride : inStride) * ptrdiff_t{sizeof(Sample)};

    TileRows tile{reinterpret_cast<const uint8_t*>(firstRead),
                  readAdvance,
                  destination,
                  record->outRowBytes,
                  static_cast<size_t>(shape.height),
                  rowBytes,
                  pixelBytes,
                  {0, 0, 0, 0, PrefetchLevel::first},
                  splitLinesFor(pixelBytes, mirrorsColumns)};
    uintptr_t nextInput = foreseeNextInput(source, record->inRowBytes, pixelBytes);
    if (!isCompactTile(shape.height, rowBytes, record->inRowBytes)) {
        tile.prefetch.rowsAhead = sourceRowsAhead(rowBytes);
    }
    tile.prefetch.level = prefetchLevelFor(mirrorsColumns, pixelBytes, tile.prefetch.rowsAhead);
    if (nextInput != 0) {
        const Rect& next = tileLookahead.nextInRect;
        int32 nextRows = int32{next.bottom} - next.top;
        ptrdiff_t nextLastRowOffset =
            ptrdiff_t{nextRows - 1} * record->inRowBytes / static_cast<int32>(sizeof(Sample));
        uintptr_t firstRowOffset =
            mirrorsRows ? static_cast<uintptr_t>(nextLastRowOffset) * sizeof(Sample) : 0;
        tile.prefetch.nextFirst = nextInput + firstRowOffset;
        tile.prefetch.nextAdvance = static_cast<uintptr_t>(readAdvance);
        tile.prefetch.nextRows = static_cast<size_t>(nextRows);
    }

    RowStores stores = isCompactTile(shape.height, rowBytes, record->outRowBytes)
                           ? RowStores::plain
                           : RowStores::streaming;
    RowInstructions instructions = availableRowInstructions();
    if (mirrorsColumns) {
        rowReverserFor(pixelBytes, instructions, stores)(tile);
    } else {
        rowCopierFor(instructions, stores)(tile);
    }
}

}  // namespace

void mirrorTile8(const void* inData, void* outData) {
    mirrorTile(static_cast<const uint8_t*>(inData), static_cast<uint8_t*>(outData));
}

void mirrorTile16(const void* inData, void* outData) {
    mirrorTile(static_cast<const uint16_t*>(inData), static_cast<uint8_t*>(outData));
}
