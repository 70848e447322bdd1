// The real module given bad host input: empty and inverted filter rectangles, tile
// suggestions it must ignore, a failing advanceState, an image mode found bad at Start.
// Each width of the module must give the same answers, touch nothing outside the buffers it
// is lent, and leave the parameter block locked exactly when a pass fails.
#include <gtest/gtest.h>

#include "LoadedModule.h"
#include "hostemu/HostEmulator.h"
#include "testsupport/ReferenceMirror.h"

namespace {

using hostemu::HostEvent;

bool sameRect(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

const Rect beforeStart = {7, 7, 9, 9};  // what the request rectangles hold before Start

struct HostInput {
    Rect filterRect;
    int16 outTileHeight, outTileWidth;
    int16 imageMode;          // 0: the image's own
    int32 failAdvanceAtCall;  // -1: none fails
};

struct Outcome {
    OSErr result;
    int advanceCalls;
    int progressReports;
    bool blockLocked;
    Rect inRect, outRect;
    Rect mirrored;  // what the host holds mirrored afterwards: the tiles it was handed back
};

struct BadHostCase {
    const char* label;
    HostInput input;
    Outcome outcome;
};

const Rect wholeImage = {0, 0, 300, 500};
const Rect nothing = {0, 0, 0, 0};

// A 500x300 gray image mirrored left-right; 256x256 tiles unless the host suggests both sides.
// The host takes a tile back when the next one is requested or the call succeeds.
const BadHostCase badHostCases[] = {
    {"empty filter rectangle",
     {{10, 20, 10, 220}, 0, 0, 0, -1},
     {noErr, 0, 0, false, nothing, nothing, nothing}},
    {"inverted filter rectangle",
     {{200, 300, 100, 20}, 0, 0, 0, -1},
     {noErr, 0, 0, false, nothing, nothing, nothing}},
    {"negative tile suggestion",
     {wholeImage, -5, 64, 0, -1},
     {noErr, 4, 4, false, nothing, nothing, wholeImage}},
    {"one-sided tile suggestion",
     {wholeImage, 64, 0, 0, -1},
     {noErr, 4, 4, false, nothing, nothing, wholeImage}},
    {"advanceState fails at the third tile",
     {wholeImage, 0, 0, 0, 2},
     {-27, 3, 2, true, {256, 244, 300, 500}, {256, 0, 300, 256}, {0, 0, 256, 500}}},
    {"image mode found bad at Start",
     {wholeImage, 0, 0, 4, -1},
     {filterBadMode, 1, 0, true, {0, 244, 256, 500}, {0, 0, 256, 256}, nothing}},
};

TEST(BadHostTest, SameAnswersAndNothingTouchedOutsideTheBuffers) {
    hostemu::Image image(500, 300, 1, 1, 3);
    image.fillRandom(11);
    for (const BadHostCase& c : badHostCases) {
        hostemu::HostConfig config;
        config.filterRect = c.input.filterRect;
        config.outTileHeight = c.input.outTileHeight;
        config.outTileWidth = c.input.outTileWidth;
        config.imageMode = c.input.imageMode;
        config.failAdvanceAtCall = c.input.failAdvanceAtCall;
        config.advanceError = -27;
        config.inRowPadding = 2;
        config.outRowPadding = 5;
        hostemu::Host host(image, config, vornEntry());
        host.newParameterBlock(1);
        host.record().inRect = beforeStart;
        host.record().outRect = beforeStart;
        host.record().maskRect = beforeStart;

        const Outcome& expected = c.outcome;
        EXPECT_EQ(host.call(filterSelectorStart), expected.result) << c.label;
        EXPECT_EQ(host.count(HostEvent::advanceState), expected.advanceCalls) << c.label;
        EXPECT_EQ(host.count(HostEvent::progress), expected.progressReports) << c.label;
        EXPECT_EQ(host.lockCount(), expected.blockLocked ? 1 : 0) << c.label;
        EXPECT_TRUE(sameRect(host.record().inRect, expected.inRect)) << c.label;
        EXPECT_TRUE(sameRect(host.record().outRect, expected.outRect)) << c.label;
        EXPECT_TRUE(sameRect(host.record().maskRect, expected.blockLocked ? beforeStart : nothing))
            << c.label;
        EXPECT_TRUE(host.faults().empty()) << c.label << ": " << host.faults().front();
        EXPECT_TRUE(host.destination().samePixels(
            testsupport::referenceMirror(image, expected.mirrored, 1)))
            << c.label;
    }
}

}  // namespace
