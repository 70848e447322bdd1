// Every start offset and both pixel orders are tried; the fixtures hold distinct sample bytes,
// so one reading is left. A host's padding bytes all look alike, which is why a whole row is
// matched at once rather than byte by byte.
#include "TileTrace.h"

#include <cstring>

namespace explain {
namespace {

bool explains(const LentTile& tile, int32 outputRow, const RowSource& source) {
    int32 width = widthOf(tile.outRect);
    const uint8_t* row = tile.output.data() + static_cast<size_t>(outputRow) * tile.outRowBytes;
    for (int32 pixel = 0; pixel < width; ++pixel) {
        const uint8_t* from = tile.input.data() + sourceByteOf(tile, source, pixel);
        if (std::memcmp(row + pixel * tile.pixelBytes, from, tile.pixelBytes) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

int32 sourceByteOf(const LentTile& tile, const RowSource& source, int32 pixel) {
    int32 width = widthOf(tile.outRect);
    int32 inputPixel = source.reversed ? width - 1 - pixel : pixel;
    return source.firstByte + inputPixel * tile.pixelBytes;
}

RowSource rowSource(const LentTile& tile, int32 outputRow) {
    int32 width = widthOf(tile.outRect);
    int32 rowBytes = width * tile.pixelBytes;
    if (width <= 0 || outputRow < 0 || outputRow >= heightOf(tile.outRect)) {
        throw ExplainError("no such row in the tile");
    }
    // One pixel reads the same either way round.
    int orders = width > 1 ? 2 : 1;
    std::vector<RowSource> readings;
    for (int32 first = 0; first + rowBytes <= static_cast<int32>(tile.input.size()); ++first) {
        for (int order = 0; order < orders; ++order) {
            RowSource source{first, order == 1};
            if (explains(tile, outputRow, source)) {
                readings.push_back(source);
            }
        }
    }
    if (readings.size() != 1) {
        throw ExplainError("output row " + std::to_string(outputRow) + " matches " +
                           std::to_string(readings.size()) + " places in the input buffer");
    }
    return readings.front();
}

}  // namespace explain
