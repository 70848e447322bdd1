// Where the kernels took each output sample from, traced in the buffers of real runs, against
// the plain mirror rule and the 16-bit walk worked out here; and the trace refusing rows it
// cannot explain in exactly one way.
#include <gtest/gtest.h>

#include "KernelPictures.h"
#include "SvgShapes.h"
#include "TileTrace.h"

namespace {

using explain::LentTile;
using explain::RowSource;

const Direction allDirections[] = {directionHorizontal, directionVertical, directionBoth};

const LentTile& onlyTile(const explain::RecordedRun& run) {
    EXPECT_EQ(run.tiles.size(), 1u);
    return run.tiles.front();
}

// Output pixel (row, column) takes the input pixel the mirror maps onto it.
void expectPlainMirror(const LentTile& tile, Direction direction, const char* label) {
    int32 height = explain::heightOf(tile.outRect);
    int32 width = explain::widthOf(tile.outRect);
    for (int32 row = 0; row < height; ++row) {
        RowSource source = explain::rowSource(tile, row);
        for (int32 column = 0; column < width; ++column) {
            int32 fromRow = direction == directionHorizontal ? row : height - 1 - row;
            int32 fromColumn = direction == directionVertical ? column : width - 1 - column;
            EXPECT_EQ(explain::sourceByteOf(tile, source, column),
                      fromRow * tile.inRowBytes + fromColumn * tile.pixelBytes)
                << label << ", direction " << direction << ", row " << row << ", column " << column;
        }
    }
}

TEST(KernelPicturesTest, GrayTileSamplesComeFromTheirMirrorImage) {
    for (Direction direction : allDirections) {
        explain::RecordedRun run = explain::recordRun(explain::grayTileSetup(direction));
        expectPlainMirror(onlyTile(run), direction, "gray 4x3");
    }
}

TEST(KernelPicturesTest, ColorPixelsMoveWholeWithTheirSamplesInOrder) {
    explain::RecordedRun run = explain::recordRun(explain::colorRowSetup());
    const LentTile& tile = onlyTile(run);
    ASSERT_EQ(tile.pixelBytes, 3);
    expectPlainMirror(tile, directionHorizontal, "RGB 3x1");
}

// mirrorTile16 halves the byte stride by truncation and starts the last row at the halved
// byte offset: row y starts at sample y * (R / 2), or at ((H - 1) * R) / 2 - y * (R / 2) when
// rows are mirrored.
int32 expectedFirstByte(Direction direction, int32 row, int32 height, int32 inRowBytes) {
    int32 stride = inRowBytes / 2;
    int32 lastRow = (height - 1) * inRowBytes / 2;
    int32 sample = direction == directionHorizontal ? row * stride : lastRow - row * stride;
    return 2 * sample;
}

TEST(KernelPicturesTest, OddStrideWalkIsTheHalvedStrideWalk) {
    for (Direction direction : allDirections) {
        explain::RecordedRun run = explain::recordRun(explain::oddStrideTileSetup(direction));
        const LentTile& tile = onlyTile(run);
        ASSERT_EQ(tile.inRowBytes, 7);
        int32 height = explain::heightOf(tile.outRect);
        for (int32 row = 0; row < height; ++row) {
            RowSource source = explain::rowSource(tile, row);
            EXPECT_EQ(source.firstByte, expectedFirstByte(direction, row, height, 7))
                << "direction " << direction << ", row " << row;
            EXPECT_EQ(source.reversed, direction != directionVertical)
                << "direction " << direction << ", row " << row;
        }
    }
}

TEST(KernelPicturesTest, OddStridePictureMarksTheBytesEachRowWasReadFrom) {
    std::vector<ReadSpan> spans = readSpans(explain::oddStridePicture());
    ASSERT_EQ(spans.size(), 9u);
    for (const ReadSpan& span : spans) {
        EXPECT_EQ(span.firstByte, expectedFirstByte(span.direction, span.row, 3, 7))
            << "direction " << span.direction << ", row " << span.row;
    }
}

// A hand-made tile of one output row, two 1-byte pixels, over the given input bytes.
LentTile twoPixelTile(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output) {
    return LentTile{Rect{0, 0, 1, 2}, Rect{0, 0, 1, 2}, 4, 2, 1, input, output};
}

TEST(KernelPicturesTest, TraceRefusesARowItCannotPlaceOnce) {
    const struct {
        const char* label;
        std::vector<uint8_t> input, output;
    } cases[] = {
        {"the row is nowhere in the input", {1, 2, 3, 4}, {9, 9}},
        {"two places fit", {5, 6, 5, 6}, {5, 6}},
        {"both orders fit", {7, 7, 1, 2}, {7, 7}},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(explain::rowSource(twoPixelTile(c.input, c.output), 0), explain::ExplainError)
            << c.label;
    }
    RowSource found = explain::rowSource(twoPixelTile({1, 2, 3, 4}, {3, 2}), 0);
    EXPECT_EQ(found.firstByte, 1);
    EXPECT_TRUE(found.reversed);
}

}  // namespace
