// Both kernels walk the output tile top to bottom and take each row from the input row the
// mirror maps onto it. Row strides are halved for 2-byte samples by truncating division, and
// the start of the last input row is the halved byte offset, not a multiple of the halved
// stride: hosts with odd strides see exactly that walk.
#include "MirrorKernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ErrorMessages.h"
#include "ModuleState.h"
#include "RowMirror.h"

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

// Tiles of a large image are rows far apart, each too short for the processor to foresee the
// next: fetching a few rows ahead keeps the memory busy. A prefetch is only a hint; it never
// faults and changes nothing.
constexpr size_t prefetchDistance = 1024;  // bytes ahead of the row being copied
constexpr size_t cacheLine = 64;

int32 aheadRows(size_t rowBytes) {
    size_t rows = prefetchDistance / (rowBytes ? rowBytes : 1);
    return static_cast<int32>(rows < 1 ? 1 : rows > 8 ? 8 : rows);
}

void prefetchRowForReading(const void* row, size_t bytes) {
    for (size_t offset = 0; offset < bytes; offset += cacheLine) {
        __builtin_prefetch(static_cast<const char*>(row) + offset, 0);
    }
}

void prefetchRowForWriting(void* row, size_t bytes) {
    for (size_t offset = 0; offset < bytes; offset += cacheLine) {
        __builtin_prefetch(static_cast<char*>(row) + offset, 1);
    }
}

// Strides and the offset of the input's last row count samples.
template <typename Sample>
void mirrorTile(const Sample* source, Sample* destination, ptrdiff_t inStride, ptrdiff_t outStride,
                ptrdiff_t lastInRowOffset) {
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
    ptrdiff_t sourceOffset = mirrorsRows ? lastInRowOffset : 0;
    ptrdiff_t sourceAdvance = mirrorsRows ? -inStride : inStride;
    ptrdiff_t destinationOffset = 0;
    size_t pixels = static_cast<size_t>(shape.width);
    size_t pixelBytes = static_cast<size_t>(shape.planes) * sizeof(Sample);
    RowReverser reverseRow = rowReverserFor(pixelBytes);
    size_t rowBytes = pixels * pixelBytes;
    int32 ahead = aheadRows(rowBytes);
    ptrdiff_t sourceAhead = ahead * sourceAdvance;
    ptrdiff_t destinationAhead = ahead * outStride;
    for (int32 row = 0; row < shape.height; ++row) {
        if (row + ahead < shape.height) {
            prefetchRowForReading(source + sourceOffset + sourceAhead, rowBytes);
            prefetchRowForWriting(destination + destinationOffset + destinationAhead, rowBytes);
        }
        const uint8_t* sourceRow = reinterpret_cast<const uint8_t*>(source + sourceOffset);
        uint8_t* destinationRow = reinterpret_cast<uint8_t*>(destination + destinationOffset);
        if (mirrorsColumns) {
            reverseRow(sourceRow, destinationRow, pixels, pixelBytes);
        } else {
            std::memcpy(destinationRow, sourceRow, pixels * pixelBytes);
        }
        sourceOffset += sourceAdvance;
        destinationOffset += outStride;
    }
}

}  // namespace

void mirrorTile8(const void* inData, void* outData) {
    const FilterRecord* record = currentFilterRecord();
    ptrdiff_t lastRow = currentTileShape().height - 1;
    mirrorTile(static_cast<const uint8_t*>(inData), static_cast<uint8_t*>(outData),
               record->inRowBytes, record->outRowBytes, lastRow * record->inRowBytes);
}

void mirrorTile16(const void* inData, void* outData) {
    const FilterRecord* record = currentFilterRecord();
    ptrdiff_t lastRow = currentTileShape().height - 1;
    mirrorTile(static_cast<const uint16_t*>(inData), static_cast<uint16_t*>(outData),
               record->inRowBytes / 2, record->outRowBytes / 2, lastRow * record->inRowBytes / 2);
}
