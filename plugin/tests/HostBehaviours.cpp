/*
 * Drives a filter entry point through a table of host setups and compares the resulting pictures
 * with a plain mirror. Each row gives an image, the host's side and a series of runs;
 * checkBehaviour builds an emulated host from it and then repeats run, compare and keep. The
 * expected image is carried from one run to the next, so a later run is judged on top of the
 * earlier ones. Tile, lock and selector counts are checked beside the pixels.
 */
#include "HostBehaviours.h"

#include <gtest/gtest.h>

#include <vector>

#include "hostemu/HostEmulator.h"
#include "testsupport/ReferenceMirror.h"

namespace {

using hostemu::HostEvent;
using hostemu::Image;

enum class Selection { none, halves, ramp };

struct ImageShape {
    int32_t width, height, planes, bytesPerSample;
};

// Tile height comes before width here, the reverse of ImageShape.
struct HostSide {
    Rect filterRect;  // all zero: the whole image
    int16 outTileHeight, outTileWidth;
    Selection selection;
    bool continueUntilRequestsEmpty;
};

struct Runs {
    std::vector<int32_t> directions;  // of each run, one after the other
    int tilesEach;                    // 0: whatever the plan gives
    int32_t sameAsOneRunOf;           // 0, or the one direction the runs add up to
};

struct HostBehaviour {
    const char* label;
    ImageShape image;
    HostSide host;
    Runs runs;
};

const Rect wholeImage = {0, 0, 0, 0};

// Tile counts follow from the shapes: in the last row the rectangle is 70 high and 81 wide, so
// 64x64 tiles give 2 x 2 = 4.
const HostBehaviour hostBehaviours[] = {
    {"one tile as large as the whole RGB image",
     {1531, 1023, 3, 1},
     {wholeImage, 1023, 1531, Selection::none, false},
     {{1}, 1, 0}},
    {"one tile larger than the 16-bit image",
     {257, 129, 4, 2},
     {wholeImage, 4096, 4096, Selection::none, false},
     {{3}, 1, 0}},
    {"selection blended by the host, each pixel all or nothing",
     {97, 61, 1, 1},
     {{5, 3, 58, 90}, 0, 0, Selection::halves, false},
     {{3}, 0, 0}},
    {"selection blended by the host, partly kept, 16-bit RGB",
     {300, 40, 3, 2},
     {wholeImage, 0, 0, Selection::ramp, false},
     {{2}, 0, 0}},
    {"Continue until the requests are empty, then Finish",
     {600, 300, 3, 2},
     {wholeImage, 0, 0, Selection::none, true},
     {{1}, 6, 0}},
    {"two runs in one process: left-right, then top-bottom",
     {333, 277, 3, 1},
     {wholeImage, 0, 0, Selection::none, true},
     {{1, 2}, 4, 3}},
    {"two runs on a rectangle, each through a selection",
     {120, 90, 1, 2},
     {{10, 20, 80, 101}, 64, 64, Selection::halves, false},
     {{3, 1}, 4, 0}},
};

Image selectionFor(Selection kind, int32_t width, int32_t height) {
    Image selection(width, height, 1, 1);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t kept = 0;
            if (kind == Selection::halves) {
                // Keeps the top right and bottom left quarters. At 97x61 the splits are x = 48 and
                // y = 30: (0, 0) gives 0, (48, 0) gives 255.
                kept = (x < width / 2) != (y < height / 2) ? 255 : 0;
            } else if (kind == Selection::ramp) {
                // Needs a width of at least 2, or it divides by zero. At width 300, x = 0 gives 0,
                // x = 150 gives 127 and x = 299 gives 255.
                kept = uint32_t(x * 255 / (width - 1));
            }
            selection.setSample(x, y, 0, kept);
        }
    }
    return selection;
}

// What the host shows after one run through a selection: that share of the mirrored image,
// the rest of the image as it was before.
Image blended(const Image& before, const Image& mirrored, const Image& selection) {
    Image result = before;
    for (int32_t y = 0; y < before.height(); ++y) {
        for (int32_t x = 0; x < before.width(); ++x) {
            uint32_t kept = selection.sample(x, y, 0);
            for (int32_t plane = 0; plane < before.planes(); ++plane) {
                // Adding 127 rounds to nearest: 200 over 100 with kept 127 is 38327 / 255 = 150,
                // where plain truncation gives 149. The weights add up to 255, so even 16-bit
                // samples stay far below the 32-bit limit.
                uint32_t mixed = (mirrored.sample(x, y, plane) * kept +
                                  before.sample(x, y, plane) * (255 - kept) + 127) /
                                 255;
                result.setSample(x, y, plane, mixed);
            }
        }
    }
    return result;
}

void checkBehaviour(const HostBehaviour& row, PluginEntryProc entry) {
    SCOPED_TRACE(row.label);
    Image image(row.image.width, row.image.height, row.image.planes, row.image.bytesPerSample);
    image.fillRandom(uint32_t(row.image.width * 31 + row.image.height));
    hostemu::HostConfig config;
    config.filterRect = row.host.filterRect;
    config.outTileHeight = row.host.outTileHeight;
    config.outTileWidth = row.host.outTileWidth;
    config.continueUntilRequestsEmpty = row.host.continueUntilRequestsEmpty;
    if (row.host.selection != Selection::none) {
        config.selection = selectionFor(row.host.selection, row.image.width, row.image.height);
    }
    hostemu::Host host(image, config, entry);
    // Start reports 1 without a parameter block, so one must exist before the first run; the loop
    // then only replaces its direction.
    host.newParameterBlock(row.runs.directions.front());
    // Read from the host's record because an all-zero rectangle in the row merely stands for the
    // whole image.
    const Rect& filter = host.record().filterRect;

    Image expected = image;
    int advanceCallsBefore = 0;
    for (int32_t direction : row.runs.directions) {
        host.setStoredDirection(direction);
        // A failed ASSERT leaves only this function, so the remaining rows of the table still run.
        ASSERT_EQ(host.runFilter(), noErr) << "direction " << direction;
        Image mirrored = testsupport::referenceMirror(expected, filter, direction);
        expected = row.host.selection == Selection::none
                       ? mirrored
                       : blended(expected, mirrored, config.selection);
        ASSERT_TRUE(host.destination().samePixels(expected)) << "direction " << direction;
        // The host's count spans all runs, so earlier calls are subtracted: a total of 8 after two
        // runs of 4 gives 4 again.
        int tiles = host.count(HostEvent::advanceState) - advanceCallsBefore;
        advanceCallsBefore += tiles;
        if (row.runs.tilesEach != 0) {
            EXPECT_EQ(tiles, row.runs.tilesEach) << "direction " << direction;
        }
        // Comes after the comparison and before the next run, which must start from this result
        // just as expected does.
        host.keepResult();
    }

    // The streamed front() is evaluated only when the check fails, so it is not reached on an
    // empty list.
    EXPECT_TRUE(host.faults().empty()) << host.faults().front();
    EXPECT_EQ(host.lockCount(), 0);
    EXPECT_EQ(host.callsOf(filterSelectorStart), int(row.runs.directions.size()));
    EXPECT_EQ(host.callsOf(filterSelectorContinue),
              row.host.continueUntilRequestsEmpty ? int(row.runs.directions.size()) : 0);
    EXPECT_EQ(host.callsOf(filterSelectorFinish), int(row.runs.directions.size()));
    if (row.runs.sameAsOneRunOf != 0) {
        // Starts again from the first image: left-right (1) followed by top-bottom (2) must equal
        // a single run of both (3).
        EXPECT_TRUE(host.destination().samePixels(
            testsupport::referenceMirror(image, filter, row.runs.sameAsOneRunOf)));
    }
}

}  // namespace

void checkHostBehaviours(PluginEntryProc entry) {
    for (const HostBehaviour& row : hostBehaviours) {
        checkBehaviour(row, entry);
    }
}
