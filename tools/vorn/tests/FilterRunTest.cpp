// One filter run through the host emulator, as the command makes it.
#include <gtest/gtest.h>

#include "FilterRun.h"
#include "TestFiles.h"
#include "testsupport/ReferenceMirror.h"

namespace {

TEST(FilterRunTest, RunsTheDialogChoiceThroughEveryTile) {
    Picture picture;
    picture.image = randomImage(300, 280, 4, 2, 4);
    // The filter changes the picture in place, so the reference needs a copy from before the run.
    hostemu::Image original = picture.image;
    FilterRequest request;
    request.direction = 2;
    // Top 10, left 20, bottom 270, right 290: an area 270 wide and 260 high, expected to take the
    // four tiles checked below.
    request.filterRect = Rect{10, 20, 270, 290};
    int32 lastDone = 0, lastTotal = 0;
    request.onProgress = [&](int32 done, int32 total) {
        lastDone = done;
        lastTotal = total;
    };
    ASSERT_EQ(runFilter(picture, request), noErr);
    EXPECT_TRUE(
        picture.image.samePixels(testsupport::referenceMirror(original, request.filterRect, 2)));
    EXPECT_EQ(lastDone, 4);
    EXPECT_EQ(lastTotal, 4);
}

TEST(FilterRunTest, AbortedRunLeavesThePictureAsItWas) {
    Picture picture;
    picture.image = randomImage(300, 300, 3, 1, 9);
    hostemu::Image original = picture.image;
    FilterRequest request;
    request.direction = 3;
    // Even with this empty rectangle the run must reach a second progress report, or the abort
    // below would never be raised.
    request.filterRect = Rect{0, 0, 0, 0};
    int reports = 0;
    request.onProgress = [&reports](int32, int32) { ++reports; };
    // Answers yes once two reports have come, so the abort falls in the middle of the work.
    request.userAborted = [&reports] { return reports == 2; };
    EXPECT_EQ(runFilter(picture, request), userCanceledErr);
    EXPECT_TRUE(picture.image.samePixels(original));
}

}  // namespace
