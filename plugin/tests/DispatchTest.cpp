// The entry point: one handler per selector, the result always written, nothing carried over.
#include <cstring>

#include "TestHost.h"
#include "hostemu/GuardedBlock.h"

namespace {

using hostemu::Host;
using hostemu::Image;

class DispatchTest : public ModuleTest {
protected:
    Image image{8, 4, 1, 1};
    // Built from image, so image must stay declared first. The rectangle is top, left, bottom,
    // right: 4 rows by 8 columns, the whole image.
    Host host{image, configWith({0, 0, 4, 8}), ENTRYPOINT};
};

// Compares pointer fields by address only; changes in what they point at go unseen.
bool sameBytes(const FilterRecord& a, const FilterRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(DispatchTest, UnknownSelectorsAreRefusedWithoutTouchingTheRecord) {
    // 255 and -1 share their low byte, so a selector cut to 8 bits could not tell them apart; the
    // last two are the limits of int16.
    for (int16 selector : {int16{6}, int16{255}, int16{-1}, int16{32767}, int16{-32768}}) {
        FilterRecord before = host.record();
        EXPECT_EQ(host.call(selector), filterBadParameters) << "selector " << selector;
        EXPECT_TRUE(sameBytes(before, host.record())) << "selector " << selector;
    }
    EXPECT_TRUE(host.events().empty());
    EXPECT_TRUE(win32emu::dialogBoxes().empty());
}

TEST_F(DispatchTest, PrepareAsksForNoMemory) {
    // Both fields start out nonzero, so the zeros expected below can only come from Prepare.
    host.record().maxSpace = 123456;
    host.record().bufferSpace = -7;
    // Copied after the seeding, so any other field that Prepare changes fails the comparison.
    FilterRecord expected = host.record();
    expected.maxSpace = 0;
    expected.bufferSpace = 0;
    EXPECT_EQ(host.call(filterSelectorPrepare), noErr);
    EXPECT_TRUE(sameBytes(expected, host.record()));
}

TEST_F(DispatchTest, ContinueAndFinishFindNothingToDo) {
    for (int16 selector : {filterSelectorContinue, filterSelectorFinish}) {
        FilterRecord before = host.record();
        EXPECT_EQ(host.call(selector), noErr);
        EXPECT_TRUE(sameBytes(before, host.record()));
    }
    EXPECT_TRUE(host.events().empty());
}

TEST_F(DispatchTest, AFailureDoesNotCarryOverIntoTheNextCall) {
    // No parameter block yet: Start shows its message and reports 1.
    EXPECT_EQ(host.call(filterSelectorStart), 1);
    // Has to follow the failed Start directly: a result kept from that call would show up here as
    // 1 instead of noErr.
    EXPECT_EQ(host.call(filterSelectorFinish), noErr);
    EXPECT_EQ(host.call(-1), filterBadParameters);
    EXPECT_EQ(host.call(filterSelectorContinue), noErr);
}

TEST_F(DispatchTest, TheDataArgumentIsNeverTouched) {
    // Pointing at the guard page: any read or write through it faults.
    hostemu::GuardedBlock noBytes(0);
    intptr_t* unreadable = reinterpret_cast<intptr_t*>(noBytes.data());
    for (intptr_t* data : {static_cast<intptr_t*>(nullptr), unreadable}) {
        host.setDataArgument(data);
        EXPECT_EQ(host.call(filterSelectorPrepare), noErr);
        EXPECT_EQ(host.call(filterSelectorFinish), noErr);
        EXPECT_EQ(host.call(99), filterBadParameters);
        // Scripted before Parameters, which shows the dialog. The press leaves a direction for
        // Start, which would otherwise report 1 as in the test above.
        win32emu::scriptDialog({win32emu::pressButton(directionBoth)});
        EXPECT_EQ(host.call(filterSelectorParameters), noErr);
        EXPECT_EQ(host.call(filterSelectorStart), noErr);
    }
    EXPECT_TRUE(host.faults().empty());
}

}  // namespace
