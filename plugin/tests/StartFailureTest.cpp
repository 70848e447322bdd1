// How Start fails: the message shown (if any), the result, the lock state of the parameter
// block, the request rectangles left behind, and the progress reported.
#include <string>

#include "TestHost.h"

namespace {

using hostemu::HostEvent;

// Both texts are spelled as byte escapes, so the comparison does not depend on the encoding this
// source is compiled in.
const std::string captionError = "\xCE\xF8\xE8\xE1\xEA\xE0";  // "Ошибка" in Windows-1251
const std::string textBadParameters =  // "Неверно заданы параметры"
    "\xCD\xE5\xE2\xE5\xF0\xED\xEE \xE7\xE0\xE4\xE0\xED\xFB \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xFB";

// Differs both from every tile of the 300x500 rectangle and from the all-zero rectangles a
// successful Start leaves, so a request and a clearing would both show.
const Rect untouched{7, 7, 9, 9};  // what the request rectangles hold before Start

class StartFailureTest : public ModuleTest {
protected:
    StartFailureTest() : host(image, configWith({0, 0, 300, 500}), ENTRYPOINT) {
        host.record().inRect = untouched;
        host.record().outRect = untouched;
        host.record().maskRect = untouched;
    }

    // The size is asserted first because indexing an empty list would be undefined. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    void expectParameterMessage() {
        ASSERT_EQ(win32emu::messageBoxes().size(), 1u);
        const win32emu::MessageBoxCall& box = win32emu::messageBoxes()[0];
        EXPECT_EQ(box.owner, testHostWindow());
        EXPECT_EQ(box.text, textBadParameters);
        EXPECT_EQ(box.caption, captionError);
        EXPECT_EQ(box.style, MB_OK);
    }

    void expectRequestsUntouched() {
        EXPECT_EQ(host.record().inRect, untouched);
        EXPECT_EQ(host.record().outRect, untouched);
        EXPECT_EQ(host.record().maskRect, untouched);
        EXPECT_EQ(host.count(HostEvent::advanceState), 0);
        EXPECT_EQ(host.count(HostEvent::progress), 0);
    }

    // Must stay declared before host: members are initialised in declaration order, and host is
    // constructed from the image.
    hostemu::Image image{500, 300, 1, 1};
    hostemu::Host host;
};

// No newParameterBlock call is made here, so Start has to give up before it tries a lock.
TEST_F(StartFailureTest, NoParameterBlock) {
    EXPECT_EQ(host.call(filterSelectorStart), 1);
    expectParameterMessage();
    EXPECT_EQ(host.count(HostEvent::lock), 0);
    expectRequestsUntouched();
}

// The lock is tried once and fails, so there is nothing to unlock, unlike the failures below that
// come after a successful lock.
TEST_F(StartFailureTest, BlockThatCannotBeLocked) {
    host.newParameterBlock(directionHorizontal);
    host.config().lockFails = true;
    EXPECT_EQ(host.call(filterSelectorStart), 1);
    expectParameterMessage();
    EXPECT_EQ(host.count(HostEvent::lock), 1);
    EXPECT_EQ(host.count(HostEvent::unlock), 0);
    expectRequestsUntouched();
}

// The values lie just outside the valid codes 1 to 3 on both sides, plus a negative one and the
// largest int32. The stored value must also survive the failure unchanged.
TEST_F(StartFailureTest, StoredDirectionThatIsNoDirection) {
    for (int32_t stored : {0, 4, -1, 0x7FFFFFFF}) {
        // SetUp resets only once per test, so without this the second round would count two
        // message boxes.
        win32emu::reset();
        hostemu::Host fresh(image, configWith({0, 0, 300, 500}), ENTRYPOINT);
        fresh.newParameterBlock(stored);
        EXPECT_EQ(fresh.call(filterSelectorStart), 1) << stored;
        EXPECT_EQ(win32emu::messageBoxes().size(), 1u) << stored;
        EXPECT_EQ(fresh.lockCount(), 1) << "the block stays locked, " << stored;
        EXPECT_EQ(fresh.count(HostEvent::advanceState), 0) << stored;
        EXPECT_EQ(fresh.storedDirection(), stored);
    }
}

TEST_F(StartFailureTest, HostCodesFromAdvanceStatePassThrough) {
    for (OSErr code : {OSErr{-27}, OSErr{-128}, OSErr{1}, OSErr{-108}, OSErr{32767}}) {
        win32emu::reset();
        hostemu::HostConfig config = configWith({0, 0, 300, 500});
        // Calls count from zero. The failing request is itself recorded, which gives three
        // advanceState events but only two progress reports, one for each finished tile.
        config.failAdvanceAtCall = 2;  // the third tile
        config.advanceError = code;
        hostemu::Host failing(image, config, ENTRYPOINT);
        failing.newParameterBlock(directionHorizontal);
        EXPECT_EQ(failing.call(filterSelectorStart), code);
        EXPECT_EQ(failing.count(HostEvent::advanceState), 3);
        EXPECT_EQ(failing.count(HostEvent::progress), 2);
        EXPECT_EQ(failing.lockCount(), 1);
        // The record still holds the request that failed: output columns 0 to 256 mirror to 500 -
        // 256 = 244 up to 500, while a left-right mirror keeps rows 256 to 300.
        EXPECT_EQ(failing.record().inRect, (Rect{256, 244, 300, 500}));
        EXPECT_EQ(failing.record().outRect, (Rect{256, 0, 300, 256}));
        EXPECT_TRUE(win32emu::messageBoxes().empty());
    }
}

// The first request goes out before the mode is judged, hence one advanceState and no progress.
// Its input starts at row 300 - 256 = 44 and column 500 - 256 = 244.
TEST_F(StartFailureTest, ImageModeFoundBadAfterTheFirstTile) {
    for (int16 mode : {int16{2}, int16{4}, int16{9}, int16{12}, int16{-1}}) {
        hostemu::HostConfig config = configWith({0, 0, 300, 500});
        config.imageMode = mode;
        hostemu::Host badMode(image, config, ENTRYPOINT);
        badMode.newParameterBlock(directionBoth);
        EXPECT_EQ(badMode.call(filterSelectorStart), filterBadMode) << mode;
        EXPECT_EQ(badMode.count(HostEvent::advanceState), 1) << mode;
        EXPECT_EQ(badMode.count(HostEvent::progress), 0) << mode;
        EXPECT_EQ(badMode.lockCount(), 1) << mode;
        EXPECT_EQ(badMode.record().outRect, (Rect{0, 0, 256, 256})) << mode;
        EXPECT_EQ(badMode.record().inRect, (Rect{44, 244, 300, 500})) << mode;
        EXPECT_TRUE(badMode.destination().samePixels(image)) << "nothing committed, " << mode;
    }
    // Nothing resets the message boxes between rounds, so this one check covers every mode.
    EXPECT_TRUE(win32emu::messageBoxes().empty());
}

}  // namespace
