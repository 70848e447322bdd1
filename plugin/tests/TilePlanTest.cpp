// The tile grid as the host sees it: the rectangles of every advanceState request, in order,
// and the progress reports, through ENTRYPOINT with a stored direction.
#include <utility>
#include <vector>

#include "TestHost.h"
#include "testsupport/ReferenceMirror.h"

namespace {

using hostemu::HostEvent;

// One advanceState request in image coordinates: `out` is the tile to be written and `in` the
// equally large area it is mirrored from.
struct TileRects {
    Rect in;
    Rect out;
};

// The tile sizes are the host's suggestion, with 0 for none; `tiles` lists the expected requests
// in the order they are made.
struct PlanCase {
    const char* label;
    Rect filter;
    int16 tileHeight, tileWidth;
    Direction direction;
    std::vector<TileRects> tiles;
};

// Output tiles run left to right, then down, cut off at the rectangle's far edges. A mirrored axis
// maps x to near + far - x, which swaps the tile's two edges. In the offset case the first output
// tile spans rows 3 to 6 and columns 5 to 9, so its input spans rows 3 + 10 - 6 = 7 to 10 and
// columns 5 + 12 - 9 = 8 to 12. A suggestion counts only when both sides are positive; otherwise
// both sides become 256.
const PlanCase planCases[] = {
    {"300x500 default tiles, left-right",
     {0, 0, 300, 500},
     0,
     0,
     directionHorizontal,
     {{{0, 244, 256, 500}, {0, 0, 256, 256}},
      {{0, 0, 256, 244}, {0, 256, 256, 500}},
      {{256, 244, 300, 500}, {256, 0, 300, 256}},
      {{256, 0, 300, 244}, {256, 256, 300, 500}}}},
    {"300x500 default tiles, top-bottom",
     {0, 0, 300, 500},
     0,
     0,
     directionVertical,
     {{{44, 0, 300, 256}, {0, 0, 256, 256}},
      {{44, 256, 300, 500}, {0, 256, 256, 500}},
      {{0, 0, 44, 256}, {256, 0, 300, 256}},
      {{0, 256, 44, 500}, {256, 256, 300, 500}}}},
    {"300x500 default tiles, both",
     {0, 0, 300, 500},
     0,
     0,
     directionBoth,
     {{{44, 244, 300, 500}, {0, 0, 256, 256}},
      {{44, 0, 300, 244}, {0, 256, 256, 500}},
      {{0, 244, 44, 500}, {256, 0, 300, 256}},
      {{0, 0, 44, 244}, {256, 256, 300, 500}}}},
    {"one-sided suggestion is ignored",
     {0, 0, 100, 300},
     64,
     0,
     directionHorizontal,
     {{{0, 44, 100, 300}, {0, 0, 100, 256}}, {{0, 0, 100, 44}, {0, 256, 100, 300}}}},
    {"negative suggestion counts as none",
     {0, 0, 100, 300},
     -5,
     100,
     directionHorizontal,
     {{{0, 44, 100, 300}, {0, 0, 100, 256}}, {{0, 0, 100, 44}, {0, 256, 100, 300}}}},
    {"suggestion clamped to the rectangle",
     {0, 0, 100, 300},
     64,
     512,
     directionHorizontal,
     {{{0, 0, 64, 300}, {0, 0, 64, 300}}, {{64, 0, 100, 300}, {64, 0, 100, 300}}}},
    {"rectangle smaller than a tile, left-right",
     {10, 20, 110, 220},
     0,
     0,
     directionHorizontal,
     {{{10, 20, 110, 220}, {10, 20, 110, 220}}}},
    {"rectangle smaller than a tile, top-bottom",
     {10, 20, 110, 220},
     0,
     0,
     directionVertical,
     {{{10, 20, 110, 220}, {10, 20, 110, 220}}}},
    {"rectangle smaller than a tile, both",
     {10, 20, 110, 220},
     0,
     0,
     directionBoth,
     {{{10, 20, 110, 220}, {10, 20, 110, 220}}}},
    {"offset rectangle, odd tiles, both",
     {3, 5, 10, 12},
     3,
     4,
     directionBoth,
     {{{7, 8, 10, 12}, {3, 5, 6, 9}},
      {{7, 5, 10, 8}, {3, 9, 6, 12}},
      {{4, 8, 7, 12}, {6, 5, 9, 9}},
      {{4, 5, 7, 8}, {6, 9, 9, 12}},
      {{3, 8, 4, 12}, {9, 5, 10, 9}},
      {{3, 5, 4, 8}, {9, 9, 10, 12}}}},
};

class TilePlanTest : public ModuleTest {};

TEST_F(TilePlanTest, RequestsEveryTileAtItsMirroredPlace) {
    for (const PlanCase& c : planCases) {
        // The image ends exactly where the rectangle does. In the cases with an offset, pixels
        // above and to the left remain outside the rectangle.
        hostemu::Image image(c.filter.right, c.filter.bottom, 1, 1);
        // Varied pixels make a misplaced tile visible; the fixed seed repeats the same image on
        // every run.
        image.fillRandom(7);
        hostemu::HostConfig config = configWith(c.filter);
        config.outTileHeight = c.tileHeight;
        config.outTileWidth = c.tileWidth;
        hostemu::Host host(image, config, ENTRYPOINT);
        host.newParameterBlock(c.direction);

        ASSERT_EQ(host.call(filterSelectorStart), noErr) << c.label;

        std::vector<HostEvent> requests = eventsOf(host, HostEvent::advanceState);
        std::vector<HostEvent> progress = eventsOf(host, HostEvent::progress);
        // Both counts are asserted before the loop indexes the two lists by the expected tile
        // number.
        ASSERT_EQ(requests.size(), c.tiles.size()) << c.label;
        ASSERT_EQ(progress.size(), c.tiles.size()) << c.label;
        for (size_t i = 0; i < c.tiles.size(); ++i) {
            EXPECT_EQ(requests[i].inRect, c.tiles[i].in) << c.label << ", tile " << i;
            EXPECT_EQ(requests[i].outRect, c.tiles[i].out) << c.label << ", tile " << i;
            // Progress is reported after a tile is finished, so the first report already says 1
            // and the last one equals the total.
            EXPECT_EQ(progress[i].done, static_cast<int32>(i + 1)) << c.label;
            EXPECT_EQ(progress[i].total, static_cast<int32>(c.tiles.size())) << c.label;
        }
        // Matching rectangles do not prove that pixels were reversed inside each tile; comparing
        // with the reference image does.
        EXPECT_TRUE(host.destination().samePixels(
            testsupport::referenceMirror(image, c.filter, c.direction)))
            << c.label;
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(host.faults().empty()) << c.label << ": " << host.faults().front();
    }
}

// Plane numbers are inclusive, so four planes are requested as 0 to 3. A width of 300 with the
// default 256 columns gives two tiles, so the second request is checked as well as the first.
TEST_F(TilePlanTest, EveryTileCarriesAllPlanes) {
    hostemu::Image image(300, 20, 4, 1);
    hostemu::Host host(image, configWith({0, 0, 20, 300}), ENTRYPOINT);
    host.newParameterBlock(directionBoth);
    ASSERT_EQ(host.call(filterSelectorStart), noErr);
    std::vector<HostEvent> requests = eventsOf(host, HostEvent::advanceState);
    ASSERT_EQ(requests.size(), 2u);
    for (const HostEvent& request : requests) {
        EXPECT_EQ(request.inLoPlane, 0);
        EXPECT_EQ(request.inHiPlane, 3);
        EXPECT_EQ(request.outLoPlane, 0);
        EXPECT_EQ(request.outHiPlane, 3);
    }
}

TEST_F(TilePlanTest, SuccessUnlocksTheBlockAndAsksForNoMoreData) {
    hostemu::Image image(40, 30, 3, 1);
    hostemu::Host host(image, configWith({0, 0, 30, 40}), ENTRYPOINT);
    host.newParameterBlock(directionVertical);
    // This run gives the mask rectangle no other value, so it starts out non-empty to show that
    // Start clears it.
    host.record().maskRect = Rect{1, 2, 3, 4};
    ASSERT_EQ(host.call(filterSelectorStart), noErr);
    EXPECT_EQ(host.lockCount(), 0);
    EXPECT_EQ(host.count(HostEvent::lock), 1);
    EXPECT_EQ(host.count(HostEvent::unlock), 1);
    const Rect empty{0, 0, 0, 0};
    EXPECT_EQ(host.record().inRect, empty);
    EXPECT_EQ(host.record().outRect, empty);
    EXPECT_EQ(host.record().maskRect, empty);
}

// Tile corners near the end of the 16-bit coordinate range must not wrap around.
struct EdgeCase {
    const char* label;
    int32 imageWidth;
    Rect filter;
    int16 tileHeight, tileWidth;
    Rect lastOut;  // the last output tile, left-right
    Rect lastIn;
};

// In each case the last tile's uncut right edge passes 32767: 28672 + 4096 = 32768, 32500 + 500 =
// 33000 and 32512 + 256 = 32768. Mirroring can overflow too: in the second case 32000 + 32767 =
// 64767 must be held before 32500 is subtracted to give 32267.
const EdgeCase edgeCases[] = {
    {"30000 wide, 4096-column tiles",
     30000,
     {0, 0, 3, 30000},
     2,
     4096,
     {2, 28672, 3, 30000},
     {2, 0, 3, 1328}},
    {"rectangle ending at 32767",
     32767,
     {0, 32000, 2, 32767},
     2,
     500,
     {0, 32500, 2, 32767},
     {0, 32000, 2, 32267}},
    {"full 16-bit width, default tiles",
     32767,
     {0, 0, 1, 32767},
     0,
     0,
     {0, 32512, 1, 32767},
     {0, 0, 1, 255}},
};

TEST_F(TilePlanTest, CornersNearTheCoordinateLimitStayExact) {
    for (const EdgeCase& c : edgeCases) {
        for (Direction direction : {directionHorizontal, directionVertical, directionBoth}) {
            hostemu::Image image(c.imageWidth, c.filter.bottom, 1, 1);
            image.fillRandom(11);
            hostemu::HostConfig config = configWith(c.filter);
            config.outTileHeight = c.tileHeight;
            config.outTileWidth = c.tileWidth;
            hostemu::Host host(image, config, ENTRYPOINT);
            host.newParameterBlock(direction);
            ASSERT_EQ(host.call(filterSelectorStart), noErr) << c.label;
            EXPECT_TRUE(host.faults().empty()) << c.label << ": " << host.faults().front();
            EXPECT_TRUE(host.destination().samePixels(
                testsupport::referenceMirror(image, c.filter, direction)))
                << c.label << ", direction " << direction;
            // The expected corners are written for left-right only; a top-bottom mirror would keep
            // the columns and move the rows. The other directions are judged by their pixels and
            // the host's faults.
            if (direction == directionHorizontal) {
                HostEvent last = eventsOf(host, HostEvent::advanceState).back();
                EXPECT_EQ(last.outRect, c.lastOut) << c.label;
                EXPECT_EQ(last.inRect, c.lastIn) << c.label;
            }
        }
    }
}

TEST_F(TilePlanTest, EmptyRectangleIsAnsweredWithoutTiles) {
    // In order: no height, no width, bottom above top, right before left, and no height at the
    // origin. Inverted rectangles must count as empty too, not as negative sizes.
    const Rect emptyRects[] = {
        {5, 5, 5, 20}, {5, 5, 20, 5}, {10, 10, 5, 20}, {10, 20, 20, 10}, {0, 0, 0, 1}};
    for (const Rect& filter : emptyRects) {
        hostemu::Image image(30, 30, 1, 1);
        hostemu::Host host(image, configWith(filter), ENTRYPOINT);
        host.newParameterBlock(directionBoth);
        // Non-empty values beforehand, so the zeros expected below prove that Start cleared them
        // even though it requested no tile.
        host.record().inRect = Rect{1, 1, 2, 2};
        host.record().outRect = Rect{1, 1, 2, 2};
        EXPECT_EQ(host.call(filterSelectorStart), noErr) << filter;
        EXPECT_EQ(host.count(HostEvent::advanceState), 0) << filter;
        EXPECT_EQ(host.count(HostEvent::progress), 0) << filter;
        // Zero here means that the early way out leaves the parameter block unlocked, as a full
        // run does.
        EXPECT_EQ(host.lockCount(), 0) << filter;
        EXPECT_EQ(host.record().inRect, (Rect{0, 0, 0, 0})) << filter;
        EXPECT_EQ(host.record().outRect, (Rect{0, 0, 0, 0})) << filter;
        EXPECT_TRUE(host.destination().samePixels(image)) << filter;
        EXPECT_TRUE(win32emu::messageBoxes().empty());
    }
}

}  // namespace
