// The sequence picture against the run it was drawn from: one arrow group for every call,
// callback and dialog, in the recorded order, with the recorded tile requests.
#include <gtest/gtest.h>

#include <algorithm>

#include "GuidePictures.h"
#include "SequencePicture.h"
#include "SvgShapes.h"

namespace {

using explain::CallStep;
using hostemu::HostEvent;

// Translates a recorded step into the word the picture writes as data-kind, so that recordedKinds
// and drawnKinds can be compared as plain lists. A dialog is recognised by the step's own kind,
// before its event is looked at.
std::string kindOf(const CallStep& step) {
    if (step.kind == CallStep::shownDialog) {
        return "dialog";
    }
    switch (step.event.kind) {
        case HostEvent::allocate:
            return "allocate";
        case HostEvent::lock:
            return "lock";
        case HostEvent::unlock:
            return "unlock";
        case HostEvent::advanceState:
            return "advanceState";
        case HostEvent::progress:
            return "progress";
    }
    // Reached only for an event kind outside the switch. The pattern in sequenceSteps needs at
    // least one character, so "" can equal no drawn step and the comparison fails.
    return "";
}

// Brackets the steps of every call between "call" and "result", since the picture draws both as
// groups of their own. A call that only shows a dialog becomes "call", "dialog", "result".
std::vector<std::string> recordedKinds(const explain::RecordedRun& run) {
    std::vector<std::string> kinds;
    for (const explain::RecordedCall& call : run.calls) {
        kinds.push_back("call");
        for (const CallStep& step : call.steps) {
            kinds.push_back(kindOf(step));
        }
        kinds.push_back("result");
    }
    return kinds;
}

std::vector<std::string> drawnKinds(const std::vector<SequenceStep>& steps) {
    std::vector<std::string> kinds;
    for (const SequenceStep& step : steps) {
        kinds.push_back(step.kind);
    }
    return kinds;
}

struct SequenceCase {
    const char* label;
    explain::ExampleRun run;
};

// An all-zero rectangle stands for the whole image and a 0 by 0 tile for no suggested size. In the
// last case 90 by 40 in steps of 32 by 24 makes 3 columns and 2 rows, hence six tiles.
const SequenceCase sequenceCases[] = {
    {"the guide's run", explain::sequenceExample()},
    {"one tile, top-bottom", {40, 30, Rect{0, 0, 0, 0}, 0, 0, directionVertical}},
    {"six tiles, both", {90, 40, Rect{0, 0, 0, 0}, 32, 24, directionBoth}},
};

TEST(SequencePictureTest, ShowsEveryRecordedStepInOrder) {
    for (const SequenceCase& c : sequenceCases) {
        // The second argument is true here and in the sequence command of main.cpp, while the tile
        // plans pass false; the tests must record the same kind of run as the command.
        explain::RunSetup setup = explain::setupFor(c.run, true);
        explain::RecordedRun run = explain::recordRun(setup);
        std::vector<SequenceStep> steps = sequenceSteps(explain::sequencePicture(setup, run));
        EXPECT_EQ(drawnKinds(steps), recordedKinds(run)) << c.label;

        // The comparison above looks only at kinds, so the rectangles of the tile requests are
        // checked separately, in the same order.
        std::vector<HostEvent> requests = explain::tileRequests(run);
        std::vector<SequenceStep> drawnRequests;
        std::copy_if(steps.begin(), steps.end(), std::back_inserter(drawnRequests),
                     [](const SequenceStep& step) { return step.kind == "advanceState"; });
        // Stops the test before the loop could index past the shorter of the two lists.
        ASSERT_EQ(drawnRequests.size(), requests.size()) << c.label;
        for (size_t i = 0; i < requests.size(); ++i) {
            // The drawn attributes are text, so the recorded rectangle is put into the same
            // "top,left,bottom,right" form rather than parsing the picture.
            EXPECT_EQ(drawnRequests[i].in, corners(requests[i].inRect)) << c.label << ", " << i;
            EXPECT_EQ(drawnRequests[i].out, corners(requests[i].outRect)) << c.label << ", " << i;
        }
    }
}

// The dialog is shown while the block is locked: the recorder must place it between the two.
TEST(SequencePictureTest, TheDirectionDialogComesWhileTheBlockIsLocked) {
    explain::RunSetup setup = explain::setupFor(explain::sequenceExample(), true);
    std::vector<std::string> kinds =
        drawnKinds(sequenceSteps(explain::sequencePicture(setup, explain::recordRun(setup))));
    // The first call shows a dialog and touches no block. The second allocates and locks before
    // its dialog and unlocks after it.
    const std::vector<std::string> aboutThenParameters = {
        "call", "dialog", "result", "call", "allocate", "lock", "dialog", "unlock", "result"};
    // Must come before the iterator arithmetic below, which would run past the end of a shorter
    // list. The 9 there is the length of the expected list and has to change with it.
    ASSERT_GE(kinds.size(), aboutThenParameters.size());
    EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + 9), aboutThenParameters);
}

// The locked bars stay at two whatever the tile count, while the lent bars grow with it, so cases
// with one tile and with several are both needed to tell the two apart.
TEST(SequencePictureTest, DrawsABarForEachLockAndEachLentTile) {
    for (const SequenceCase& c : sequenceCases) {
        explain::RunSetup setup = explain::setupFor(c.run, true);
        explain::RecordedRun run = explain::recordRun(setup);
        std::string svg = explain::sequencePicture(setup, run);
        // Parameters and Start each lock the block once and unlock it before they return.
        EXPECT_EQ(countRects(svg, "locked"), 2) << c.label;
        EXPECT_EQ(countRects(svg, "lent"), static_cast<int>(explain::tileRequests(run).size()))
            << c.label;
    }
}

}  // namespace
