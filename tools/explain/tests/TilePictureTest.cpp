// The tile-plan picture against the requests it was drawn from and against the mirror worked
// out independently here: every drawn tile pair is a recorded advanceState, and the input tile
// is the output tile reflected through the middle of the filter rectangle.
#include <gtest/gtest.h>

#include <algorithm>

#include "GuidePictures.h"
#include "SvgShapes.h"
#include "TilePicture.h"

namespace {

using explain::ExampleRun;

// One run to plan, and the offset that setupOf gives its image. A non-empty filterRect in run is
// already in host coordinates, so it must include that offset.
struct PlanCase {
    const char* label;
    ExampleRun run;
    int16 imageTop, imageLeft;  // where the image lies in host coordinates
};

// ExampleRun takes width before height, for the image and for the tile, and Rect takes top before
// left. The whole-image case has 3 columns and 4 rows, the last row only 8 high (192 to 200). The
// small rectangle makes a single tile. The last case starts 50 rows and 30 columns inside its
// image, which exposes a mirror taken about the image or the origin instead of the rectangle.
const PlanCase planCases[] = {
    {"the guide's example, left-right", explain::tilePlanExample(directionHorizontal), 0, 0},
    {"the guide's example, top-bottom", explain::tilePlanExample(directionVertical), 0, 0},
    {"the guide's example, both", explain::tilePlanExample(directionBoth), 0, 0},
    {"whole image, host's 64x100 suggestion, both",
     {300, 200, Rect{0, 0, 0, 0}, 100, 64, directionBoth},
     0,
     0},
    {"rectangle smaller than a tile, left-right",
     {120, 90, Rect{10, 20, 70, 100}, 0, 0, directionHorizontal},
     0,
     0},
    {"image away from the host origin, top-bottom",
     {400, 300, Rect{2050, 1030, 2290, 1390}, 128, 96, directionVertical},
     2000,
     1000},
};

explain::RunSetup setupOf(const PlanCase& c) {
    explain::RunSetup setup = explain::setupFor(c.run, false);
    setup.config.imageTop = c.imageTop;
    setup.config.imageLeft = c.imageLeft;
    // A bottom of 0 marks the all-zero rectangle. It is replaced by the image's real rectangle,
    // because expectedTiles reads it from the configuration and would produce no tiles for an
    // empty one. For 300 by 200 at the origin that is {0, 0, 200, 300}.
    if (c.run.filterRect.bottom == 0) {
        setup.config.filterRect =
            Rect{c.imageTop, c.imageLeft, static_cast<int16>(c.imageTop + c.run.imageHeight),
                 static_cast<int16>(c.imageLeft + c.run.imageWidth)};
    }
    return setup;
}

struct TilePair {
    Rect out, in;
    bool clipped;
};

// The plan worked out the plain way: output tiles from the top-left corner, each input tile
// its output tile reflected through the middle of the filter rectangle.
std::vector<TilePair> expectedTiles(const Rect& f, int16 suggestedWidth, int16 suggestedHeight,
                                    Direction direction) {
    int32 width = f.right - f.left, height = f.bottom - f.top;
    // A suggestion counts only if both sides are positive; otherwise both fall back to 256.
    bool suggested = suggestedWidth > 0 && suggestedHeight > 0;
    // Capping at the filter rectangle decides what counts as clipped later: a rectangle 80 wide
    // under the 256 default gets a tile 80 wide, and that only tile is not clipped.
    int32 tileWidth = std::min<int32>(suggested ? suggestedWidth : 256, width);
    int32 tileHeight = std::min<int32>(suggested ? suggestedHeight : 256, height);
    std::vector<TilePair> tiles;
    // Rows outside and columns inside set the order of the list, which the tests match against
    // tile numbers 1, 2, 3 and so on.
    for (int32 top = f.top; top < f.bottom; top += tileHeight) {
        for (int32 left = f.left; left < f.right; left += tileWidth) {
            // The last tile of a row or column is cut at the rectangle's edge. With left 1030,
            // right 1390 and width 128 the tiles start at 1030, 1158 and 1286, and the last ends
            // at 1390 instead of 1414.
            Rect out{static_cast<int16>(top), static_cast<int16>(left),
                     static_cast<int16>(std::min<int32>(top + tileHeight, f.bottom)),
                     static_cast<int16>(std::min<int32>(left + tileWidth, f.right))};
            Rect in = out;
            if (direction != directionVertical) {
                // Reflection swaps the edges: the output's right edge gives the input's left,
                // which keeps left below right. Between 0 and 300, output columns 0 to 100 come
                // from input columns 200 to 300.
                in.left = static_cast<int16>(f.left + f.right - out.right);
                in.right = static_cast<int16>(f.left + f.right - out.left);
            }
            if (direction != directionHorizontal) {
                // The same for rows: with top 2050 and bottom 2290 the sum is 4340, so output rows
                // 2050 to 2146 come from input rows 2194 to 2290.
                in.top = static_cast<int16>(f.top + f.bottom - out.bottom);
                in.bottom = static_cast<int16>(f.top + f.bottom - out.top);
            }
            // Measured on the output tile alone, which is enough because mirroring keeps a tile's
            // size.
            bool clipped = out.right - out.left < tileWidth || out.bottom - out.top < tileHeight;
            tiles.push_back({out, in, clipped});
        }
    }
    return tiles;
}

// The drawn tiles of one kind, by number.
std::vector<TileShape> shapesOf(const std::vector<TileShape>& shapes, const std::string& kind) {
    std::vector<TileShape> selected;
    for (const TileShape& shape : shapes) {
        if (shape.kind == kind) {
            selected.push_back(shape);
        }
    }
    // Sorting by number makes the comparisons independent of the order in which the picture
    // happens to draw its tiles.
    std::sort(selected.begin(), selected.end(),
              [](const TileShape& a, const TileShape& b) { return a.tile < b.tile; });
    return selected;
}

// Every drawn pair, by number, is the request made in that place of the order.
void expectPairsAreTheRequests(const std::string& svg,
                               const std::vector<hostemu::HostEvent>& requests,
                               const std::string& label) {
    std::vector<TileShape> shapes = tileShapes(svg);
    std::vector<TileShape> outs = shapesOf(shapes, "out");
    std::vector<TileShape> ins = shapesOf(shapes, "in");
    // In this helper a failed ASSERT returns only from the helper, so the calling test goes on to
    // its next case.
    ASSERT_EQ(outs.size(), requests.size()) << label;
    ASSERT_EQ(ins.size(), requests.size()) << label;
    for (size_t i = 0; i < requests.size(); ++i) {
        // Requiring number i + 1 at place i of the sorted list also rules out gaps, duplicates and
        // numbering from 0.
        EXPECT_EQ(outs[i].tile, static_cast<int>(i + 1)) << label;
        EXPECT_EQ(ins[i].tile, static_cast<int>(i + 1)) << label;
        EXPECT_EQ(corners(outs[i].rect), corners(requests[i].outRect))
            << label << ", tile " << i + 1;
        EXPECT_EQ(corners(ins[i].rect), corners(requests[i].inRect)) << label << ", tile " << i + 1;
    }
}

TEST(TilePictureTest, DrawsEveryRecordedRequestAsItsTilePair) {
    for (const PlanCase& c : planCases) {
        explain::RunSetup setup = setupOf(c);
        explain::RecordedRun run = explain::recordRun(setup);
        std::string svg = explain::tilePlanPicture(setup, run);
        expectPairsAreTheRequests(svg, explain::tileRequests(run), c.label);
    }
}

TEST(TilePictureTest, InputTilesAreTheOutputTilesMirrored) {
    for (const PlanCase& c : planCases) {
        explain::RunSetup setup = setupOf(c);
        std::string svg = explain::tilePlanPicture(setup, explain::recordRun(setup));
        // The rectangle comes from the setup, not from c.run, where it may still be the all-zero
        // mark for the whole image.
        std::vector<TilePair> expected = expectedTiles(setup.config.filterRect, c.run.tileWidth,
                                                       c.run.tileHeight, c.run.direction);
        std::vector<TileShape> shapes = tileShapes(svg);
        std::vector<TileShape> outs = shapesOf(shapes, "out");
        std::vector<TileShape> ins = shapesOf(shapes, "in");
        // Both counts are settled before the loop indexes the three lists together.
        ASSERT_EQ(outs.size(), expected.size()) << c.label;
        ASSERT_EQ(ins.size(), expected.size()) << c.label;
        for (size_t i = 0; i < expected.size(); ++i) {
            // Unlike the test above, this compares the picture with the rule worked out here, so
            // it also fails if the module requests the wrong tiles and the picture shows them
            // faithfully.
            EXPECT_EQ(corners(outs[i].rect), corners(expected[i].out)) << c.label << ", " << i;
            EXPECT_EQ(corners(ins[i].rect), corners(expected[i].in)) << c.label << ", " << i;
            EXPECT_EQ(outs[i].clipped, expected[i].clipped) << c.label << ", " << i;
            EXPECT_EQ(ins[i].clipped, expected[i].clipped) << c.label << ", " << i;
        }
    }
}

TEST(TilePictureTest, EachNumberIsDrawnInsideItsTile) {
    for (const PlanCase& c : planCases) {
        explain::RunSetup setup = setupOf(c);
        std::string svg = explain::tilePlanPicture(setup, explain::recordRun(setup));
        std::vector<TileShape> shapes = tileShapes(svg);
        std::vector<TileLabel> labels = tileLabels(svg);
        // With equal counts, a tile left without a number shows up here unless another has two;
        // the loop below only goes from labels to tiles.
        ASSERT_EQ(labels.size(), shapes.size()) << c.label;
        for (const TileLabel& label : labels) {
            EXPECT_EQ(label.text, std::to_string(label.tile)) << c.label;
            // Every number occurs in both panels, so the kind is needed as well to find the right
            // rectangle.
            auto tile = std::find_if(shapes.begin(), shapes.end(), [&](const TileShape& s) {
                return s.kind == label.kind && s.tile == label.tile;
            });
            // Has to precede the comparisons, since the end iterator must not be dereferenced.
            ASSERT_NE(tile, shapes.end()) << c.label << ", label " << label.tile;
            // Strict comparisons: an anchor point lying exactly on an edge fails.
            EXPECT_GT(label.x, tile->rect.left) << c.label << ", label " << label.tile;
            EXPECT_LT(label.x, tile->rect.right) << c.label << ", label " << label.tile;
            EXPECT_GT(label.y, tile->rect.top) << c.label << ", label " << label.tile;
            EXPECT_LT(label.y, tile->rect.bottom) << c.label << ", label " << label.tile;
        }
    }
}

// The pictures in the guide are the pairs the module requests today.
TEST(TilePictureTest, CommittedPicturesShowTodaysRequests) {
    for (Direction direction : {directionHorizontal, directionVertical, directionBoth}) {
        std::string name = std::string("tiles-") + explain::directionWord(direction) + ".svg";
        std::string committed = readFile(std::string(VORN_GUIDE_PICTURES) + "/" + name);
        // An absent file reads as "", so this reports the name instead of a puzzling mismatch in
        // tile counts.
        ASSERT_FALSE(committed.empty()) << name;
        explain::RunSetup setup = explain::setupFor(explain::tilePlanExample(direction), false);
        // Only tile numbers and rectangles are compared here, so a change of styling alone does
        // not fail this test, while a change in what the module requests does.
        expectPairsAreTheRequests(committed, explain::tileRequests(explain::recordRun(setup)),
                                  name);
    }
}

}  // namespace
