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

// How far ahead of the row being copied the source is fetched. Tiles of a large image are
// short rows far apart, which the processor cannot foresee on its own; rows longer than 1 KB
// it follows well enough, and fetching those too measured slower (RGBA16, 2 KB rows).
constexpr size_t prefetchBytes = 3072;
constexpr size_t longestPrefetchedRow = 1024;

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

// Source rows as the prefetch follows them: addresses as integers, since the walk runs on past
// the tile into memory the module has not been given.
struct RowWalk {
    uintptr_t first;    // the first row walked
    uintptr_t advance;  // from one row to the next, wrapping when rows go upwards
    int32 rows;
    size_t rowBytes;
};

// The prefetch instructions came with SSE, which a 32-bit build does not take for granted;
// rows are prefetched only on processors with SSE2. A body of nothing but prefetches looks
// free of effects to GCC, which would then drop every call to it; noipa keeps the calls.
#if defined(__i386__) || defined(__x86_64__)
#define VORN_PREFETCH_TARGET __attribute__((target("sse")))
#else
#define VORN_PREFETCH_TARGET
#endif
#if defined(__clang__)
#define VORN_KEEP_CALLS __attribute__((noinline))
#else
#define VORN_KEEP_CALLS __attribute__((noipa))
#endif

VORN_PREFETCH_TARGET VORN_KEEP_CALLS void prefetchRow(const RowWalk& walk, int32 row,
                                                      bool reversed) {
    uintptr_t start = walk.first + static_cast<uintptr_t>(row) * walk.advance;
    uintptr_t firstLine = start & ~uintptr_t{cacheLineBytes - 1};
    uintptr_t lastLine = (start + walk.rowBytes - 1) & ~uintptr_t{cacheLineBytes - 1};
    size_t lines = (lastLine - firstLine) / cacheLineBytes + 1;
    for (size_t line = 0; line < lines; ++line) {
        uintptr_t address =
            reversed ? lastLine - line * cacheLineBytes : firstLine + line * cacheLineBytes;
        __builtin_prefetch(reinterpret_cast<const void*>(address), 0);
    }
}

// Where output rows are not whole lines, a row's ragged ends take plain stores, and the line
// each end lies in must be read before it is written: at the left of the tile it is shared
// with the row of the tile before. Fetching those lines a few rows ahead keeps the reads off
// the critical path; with them, unaligned rows stream nearly as fast as aligned ones.
constexpr int32 raggedEndsAhead = 4;

VORN_PREFETCH_TARGET VORN_KEEP_CALLS void prefetchRaggedEnds(const uint8_t* row, size_t rowBytes) {
    StreamedLines lines = streamedLines(row, rowBytes);
    if (lines.begin != 0 || lines.end == 0) {
        __builtin_prefetch(row, 1);
    }
    if (lines.end != rowBytes) {
        __builtin_prefetch(row + rowBytes - 1, 1);
    }
}

// The rows the prefetch follows: this tile's, then the next tile's if they are foreseen (an
// empty walk if not).
struct SourcePrefetch {
    RowWalk tile;
    RowWalk nextTile;
    int32 rowsAhead;
    bool reversed;  // rows are read from their end
};

int32 rowsAheadFor(size_t rowBytes) {
    size_t rows = (prefetchBytes + rowBytes - 1) / rowBytes;
    return static_cast<int32>(rows < 64 ? rows : 64);
}

// Before row `row` is copied: the row rowsAhead further on in the walk.
void prefetchAhead(const SourcePrefetch& prefetch, int32 row) {
    int32 fetched = row + prefetch.rowsAhead;
    if (fetched < prefetch.tile.rows) {
        prefetchRow(prefetch.tile, fetched, prefetch.reversed);
    } else if (fetched - prefetch.tile.rows < prefetch.nextTile.rows) {
        prefetchRow(prefetch.nextTile, fetched - prefetch.tile.rows, prefetch.reversed);
    }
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
    ptrdiff_t outStrideBytes = record->outRowBytes;
    ptrdiff_t lastRow = shape.height - 1;
    ptrdiff_t lastInRowOffset = lastRow * record->inRowBytes / static_cast<int32>(sizeof(Sample));
    ptrdiff_t sourceOffset = mirrorsRows ? lastInRowOffset : 0;
    ptrdiff_t sourceAdvance = mirrorsRows ? -inStride : inStride;
    ptrdiff_t destinationOffset = 0;
    size_t pixels = static_cast<size_t>(shape.width);
    size_t pixelBytes = static_cast<size_t>(shape.planes) * sizeof(Sample);
    size_t rowBytes = pixels * pixelBytes;

    RowStores stores = isCompactTile(shape.height, rowBytes, record->outRowBytes)
                           ? RowStores::plain
                           : RowStores::streaming;
    RowInstructions instructions = availableRowInstructions();
    bool fetchesAhead = instructions >= RowInstructions::sse2 && rowBytes <= longestPrefetchedRow &&
                        !isCompactTile(shape.height, rowBytes, record->inRowBytes);
    RowReverser reverseRow = rowReverserFor(pixelBytes, instructions, stores);
    RowCopier copyRow = rowCopierFor(instructions, stores);

    SourcePrefetch prefetch{
        {reinterpret_cast<uintptr_t>(source + sourceOffset),
         static_cast<uintptr_t>(sourceAdvance) * sizeof(Sample), shape.height, rowBytes},
        {0, 0, 0, 0},
        rowsAheadFor(rowBytes),
        mirrorsColumns};
    uintptr_t nextInput = foreseeNextInput(source, record->inRowBytes, pixelBytes);
    if (nextInput != 0) {
        const Rect& next = tileLookahead.nextInRect;
        int32 nextRows = int32{next.bottom} - next.top;
        ptrdiff_t nextLastRowOffset =
            ptrdiff_t{nextRows - 1} * record->inRowBytes / static_cast<int32>(sizeof(Sample));
        uintptr_t firstRowOffset =
            mirrorsRows ? static_cast<uintptr_t>(nextLastRowOffset) * sizeof(Sample) : 0;
        prefetch.nextTile = {nextInput + firstRowOffset, prefetch.tile.advance, nextRows,
                             static_cast<size_t>(int32{next.right} - next.left) * pixelBytes};
    }

    bool fetchesRaggedEnds =
        stores == RowStores::streaming && instructions >= RowInstructions::sse2;
    for (int32 row = 0; row < shape.height; ++row) {
        if (fetchesAhead) {
            prefetchAhead(prefetch, row);
        }
        if (fetchesRaggedEnds && row + raggedEndsAhead < shape.height) {
            prefetchRaggedEnds(destination + destinationOffset + raggedEndsAhead * outStrideBytes,
                               rowBytes);
        }
        const uint8_t* sourceRow = reinterpret_cast<const uint8_t*>(source + sourceOffset);
        uint8_t* destinationRow = destination + destinationOffset;
        if (mirrorsColumns) {
            reverseRow(sourceRow, destinationRow, pixels, pixelBytes);
        } else {
            copyRow(sourceRow, destinationRow, rowBytes);
        }
        sourceOffset += sourceAdvance;
        destinationOffset += outStrideBytes;
    }
    if (stores == RowStores::streaming && instructions >= RowInstructions::sse2) {
        fenceStreamingStores();
    }
}

}  // namespace

void mirrorTile8(const void* inData, void* outData) {
    mirrorTile(static_cast<const uint8_t*>(inData), static_cast<uint8_t*>(outData));
}

void mirrorTile16(const void* inData, void* outData) {
    mirrorTile(static_cast<const uint16_t*>(inData), static_cast<uint8_t*>(outData));
}
