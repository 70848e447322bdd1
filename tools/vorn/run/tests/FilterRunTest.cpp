// One filter run through the host emulator, as the command makes it.
#include <gtest/gtest.h>

#include "run/FilterRun.h"
#include "testing/TestFiles.h"
#include "testsupport/ReferenceMirror.h"

namespace {

TEST(FilterRunTest, RunsTheDialogChoiceThroughEveryTile) {
    hostemu::Image original = randomImage(300, 280, 4, 2, 4);
    FilterRequest request;
    request.direction = 2;
    // Top, left, bottom, right: 260 rows by 270 columns, clear of every edge of the 300x280 image.
    request.filterRect = Rect{10, 20, 270, 290};
    int32 lastDone = 0, lastTotal = 0;
    // Each report overwrites the last, so the checks below see only the final one, 4 of 4.
    request.onProgress = [&](int32 done, int32 total) {
        lastDone = done;
        lastTotal = total;
    };
    FilterOutcome outcome = runFilter(original, request);
    ASSERT_EQ(outcome.result, noErr);
    EXPECT_TRUE(
        outcome.mirrored.samePixels(testsupport::referenceMirror(original, request.filterRect, 2)));
    EXPECT_EQ(lastDone, 4);
    EXPECT_EQ(lastTotal, 4);
}

TEST(FilterRunTest, AbortedRunHandsNothingOver) {
    FilterRequest request;
    request.direction = 3;
    // Even with this empty rectangle the run has work to do, enough for two progress reports.
    request.filterRect = Rect{0, 0, 0, 0};
    int reports = 0;
    request.onProgress = [&reports](int32, int32) { ++reports; };
    // Turns true once the second report is in; a count still at 2 afterwards shows that no further
    // progress was reported.
    request.userAborted = [&reports] { return reports == 2; };
    FilterOutcome outcome = runFilter(randomImage(300, 300, 3, 1, 9), request);
    EXPECT_EQ(outcome.result, userCanceledErr);
    EXPECT_EQ(outcome.mirrored.width(), 0);  // nothing handed over
    EXPECT_EQ(reports, 2);
}

}  // namespace
