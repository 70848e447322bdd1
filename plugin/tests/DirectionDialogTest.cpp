// The Parameters selector through ENTRYPOINT, with the direction dialog played by the Win32
// stand-in: the image-mode gate, the parameter block's life, and every way the dialog ends.
#include <string>
#include <vector>

#include "TestHost.h"
#include "plugin/ModuleState.h"
#include "plugin/ui/DirectionDialog.h"

namespace {

using hostemu::HostEvent;
using win32emu::DialogMessage;

// Both texts are spelled as byte escapes, so the comparison does not depend on the encoding this
// source file is saved in.
const std::string captionError = "\xCE\xF8\xE8\xE1\xEA\xE0";  // "Ошибка" in Windows-1251
const std::string textOutOfMemory =                           // "Не хватает памяти"
    "\xCD\xE5 \xF5\xE2\xE0\xF2\xE0\xE5\xF2 \xEF\xE0\xEC\xFF\xF2\xE8";

class DirectionDialogTest : public ModuleTest {
protected:
    hostemu::Image image{6, 4, 3, 1};
    hostemu::Host host{image, configWith({0, 0, 4, 6}), ENTRYPOINT};
};

TEST_F(DirectionDialogTest, ImageModesNotHandledAreRefusedBeforeAnythingElse) {
    for (int16 mode : {int16{2}, int16{4}, int16{7}, int16{9}, int16{12}, int16{-1}}) {
        // Run with and without a block, because the refusal must neither allocate a missing block
        // nor touch one that is already there.
        for (bool withBlock : {false, true}) {
            win32emu::reset();
            hostemu::HostConfig config = configWith({0, 0, 4, 6});
            config.imageMode = mode;
            hostemu::Host refusing(image, config, ENTRYPOINT);
            // Creating the block here adds nothing to the event log, so an empty log after the
            // call means that the module itself asked the host for nothing.
            BufferID block = withBlock ? refusing.newParameterBlock(directionBoth) : nullptr;
            EXPECT_EQ(refusing.call(filterSelectorParameters), filterBadMode) << mode;
            EXPECT_TRUE(refusing.events().empty()) << mode;
            EXPECT_EQ(refusing.parameterBlock(), block) << mode;
            EXPECT_TRUE(win32emu::messageBoxes().empty()) << mode;
            EXPECT_TRUE(win32emu::dialogBoxes().empty()) << mode;
        }
    }
}

TEST_F(DirectionDialogTest, FirstCallAllocatesOneFourByteBlock) {
    win32emu::scriptDialog({win32emu::initDialog(), win32emu::pressButton(directionBoth)});
    ASSERT_EQ(host.call(filterSelectorParameters), noErr);
    const std::vector<HostEvent>& events = host.events();
    // Exactly three events, in this order: a second allocation or an unpaired lock would change
    // the count. The block stays locked while the dialog runs, since the procedure writes the
    // choice through directionRef.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, HostEvent::allocate);
    EXPECT_EQ(events[0].size, 4);
    EXPECT_EQ(events[1].kind, HostEvent::lock);
    EXPECT_EQ(events[1].buffer, events[0].buffer);
    EXPECT_EQ(events[2].kind, HostEvent::unlock);
    EXPECT_EQ(events[2].buffer, events[0].buffer);
    EXPECT_EQ(host.parameterBlock(), events[0].buffer);
    EXPECT_EQ(host.storedDirection(), directionBoth);
    EXPECT_EQ(host.lockCount(), 0);
}

TEST_F(DirectionDialogTest, AnExistingBlockIsReused) {
    // Starts with a different direction from the button pressed below, so the stored value shows
    // that the old block was really overwritten.
    BufferID block = host.newParameterBlock(directionVertical);
    win32emu::scriptDialog({win32emu::pressButton(directionHorizontal)});
    ASSERT_EQ(host.call(filterSelectorParameters), noErr);
    EXPECT_EQ(host.count(HostEvent::allocate), 0);
    EXPECT_EQ(host.parameterBlock(), block);
    EXPECT_EQ(host.storedDirection(), directionHorizontal);
    EXPECT_EQ(host.lockCount(), 0);
}

struct DialogCase {
    const char* label;
    std::vector<DialogMessage> script;
    // The direction left in the block; 0 stands for no choice, which is what a cancelled dialog
    // must leave.
    int32_t storedAfter;
    OSErr result;
    // Defaults to true, so only the case whose script never ends the dialog has to spell it out.
    bool ends = true;  // the procedure calls EndDialog
};

// Commands 1 to 3 are stored as the direction of the same number and give noErr; any other command
// here stores 0 and gives userCanceledErr. The whole wParam counts: 0x00010001 cancels although
// its low half is 1, and 2 with bit 32 set cancels although its low 32 bits are 2. In the case
// with two commands, the 2 that comes first is kept and the 0 after it has no effect.
std::vector<DialogCase> dialogCases() {
    using namespace win32emu;
    return {
        {"Горизонтально", {initDialog(), pressButton(1)}, directionHorizontal, noErr},
        {"Вертикально", {initDialog(), pressButton(2)}, directionVertical, noErr},
        {"Перевернуть", {initDialog(), pressButton(3)}, directionBoth, noErr},
        {"Отмена", {initDialog(), pressButton(0)}, 0, userCanceledErr},
        {"Enter presses the default button",
         {initDialog(), pressEnter()},
         directionHorizontal,
         noErr},
        {"Escape cancels", {initDialog(), pressEscape()}, 0, userCanceledErr},
        {"close box cancels", clickCloseBox(), 0, userCanceledErr},
        {"notification code in the high half", {command(0x00010001)}, 0, userCanceledErr},
        {"command 4", {command(4)}, 0, userCanceledErr},
        {"command with every bit set", {command(0xFFFFFFFFu)}, 0, userCanceledErr},
        // Native builds are 64-bit, as 64-bit hosts are: wParam has bits above the 32.
        {"command 2 with a bit above 32",
         {command(WPARAM{2} | WPARAM{1} << 32)},
         0,
         userCanceledErr},
        {"messages before the command change nothing",
         {initDialog(), mouseDown(WM_LBUTTONDOWN), mouseDown(WM_RBUTTONDOWN), pressButton(3)},
         directionBoth,
         noErr},
        {"the first command decides", {pressButton(2), pressButton(0)}, directionVertical, noErr},
        {"a dialog that never acts", {initDialog()}, 0, noErr, false},
    };
}

TEST_F(DirectionDialogTest, EachWayOfEndingTheDialog) {
    for (const DialogCase& c : dialogCases()) {
        // Clears what the previous case recorded, so that the single dialog box checked below
        // belongs to this one.
        win32emu::reset();
        hostemu::Host run(image, configWith({0, 0, 4, 6}), ENTRYPOINT);
        run.newParameterBlock(directionBoth);  // an earlier choice never survives the dialog
        win32emu::scriptDialog(c.script);

        EXPECT_EQ(run.call(filterSelectorParameters), c.result) << c.label;

        EXPECT_EQ(run.storedDirection(), c.storedAfter) << c.label;
        EXPECT_EQ(run.lockCount(), 0) << c.label;
        ASSERT_EQ(win32emu::dialogBoxes().size(), 1u) << c.label;
        const win32emu::DialogBoxCall& dialog = win32emu::dialogBoxes()[0];
        EXPECT_EQ(dialog.instance, moduleHandle) << c.label;
        EXPECT_EQ(dialog.templateName, "PARAM") << c.label;
        EXPECT_EQ(dialog.owner, testHostWindow()) << c.label;
        EXPECT_EQ(dialog.procedure, &directionDialogProc) << c.label;
        EXPECT_EQ(dialog.initParam, 0) << c.label;
        EXPECT_EQ(dialog.ended, c.ends) << c.label;
        // EndDialog gets 0 even when a direction was chosen: the choice travels through the
        // parameter block and the outcome through resultCode, not through the dialog's return
        // value.
        EXPECT_EQ(dialog.endResult, 0) << c.label;
        EXPECT_TRUE(win32emu::messageBoxes().empty()) << c.label;
    }
}

// No message reaches the procedure here, yet the earlier horizontal choice is gone afterwards.
// Clearing the block therefore cannot be left to the dialog procedure, or a stale direction would
// survive and the next Start would use it.
TEST_F(DirectionDialogTest, DialogThatCannotBeCreatedLeavesNoChoice) {
    host.newParameterBlock(directionHorizontal);
    win32emu::scriptDialogCreationFailure();
    EXPECT_EQ(host.call(filterSelectorParameters), noErr);
    EXPECT_EQ(host.storedDirection(), 0);
    EXPECT_EQ(host.lockCount(), 0);
    // The next Start refuses the empty block with its own message.
    EXPECT_EQ(host.call(filterSelectorStart), 1);
    // Counts both calls together: the one box is Start's, so the dialog that failed to open showed
    // none of its own.
    EXPECT_EQ(win32emu::messageBoxes().size(), 1u);
}

// A failed allocation and a failed lock must look the same to the user: one memory message, no
// dialog, and result 1, the value Start also returns once it has shown its own message.
TEST_F(DirectionDialogTest, BlockThatCannotBeLockedShowsTheMemoryMessage) {
    const struct {
        const char* label;
        bool allocateFails;
        bool lockFails;
        bool existingBlock;
    } cases[] = {
        {"lock fails on an existing block", false, true, true},
        {"lock fails on a new block", false, true, false},
        {"allocation fails", true, false, false},
    };
    for (const auto& c : cases) {
        win32emu::reset();
        hostemu::HostConfig config = configWith({0, 0, 4, 6});
        config.allocateFails = c.allocateFails;
        config.lockFails = c.lockFails;
        hostemu::Host failing(image, config, ENTRYPOINT);
        if (c.existingBlock) {
            failing.newParameterBlock(directionVertical);
        }
        EXPECT_EQ(failing.call(filterSelectorParameters), 1) << c.label;
        ASSERT_EQ(win32emu::messageBoxes().size(), 1u) << c.label;
        const win32emu::MessageBoxCall& box = win32emu::messageBoxes()[0];
        EXPECT_EQ(box.owner, testHostWindow()) << c.label;
        EXPECT_EQ(box.text, textOutOfMemory) << c.label;
        EXPECT_EQ(box.caption, captionError) << c.label;
        EXPECT_EQ(box.style, MB_OK) << c.label;
        EXPECT_TRUE(win32emu::dialogBoxes().empty()) << c.label;
        // The lock never succeeded, so there is nothing to release; an unlock here would be
        // unbalanced.
        EXPECT_EQ(failing.count(HostEvent::unlock), 0) << c.label;
        // The host logs the attempt, not the success, so a failed allocation also counts as 1.
        // With an existing block the module must not try to allocate at all.
        EXPECT_EQ(failing.count(HostEvent::allocate), c.existingBlock ? 0 : 1) << c.label;
        // A block allocated before the failed lock stays with the host.
        EXPECT_EQ(failing.hasBlock(), !c.allocateFails) << c.label;
    }
}

TEST_F(DirectionDialogTest, ProcedureIgnoresEverythingButCommandsAndClose) {
    Direction block = 7;
    // The procedure stores the choice through directionRef, so pointing it at a local lets the
    // test watch every write without a host or a locked block. The 7 is no valid direction and
    // cannot be mistaken for one the procedure stored.
    directionRef = &block;
    HWND dialog = reinterpret_cast<HWND>(uintptr_t{0x77});
    for (UINT message : {UINT{WM_INITDIALOG}, UINT{WM_LBUTTONDOWN}, UINT{WM_RBUTTONDOWN},
                         UINT{WM_MBUTTONDOWN}, UINT{0x000F}}) {
        // A marker set anew for each message; if it is still there after the call, the procedure
        // left resultCode alone.
        resultCode = -5;
        // wParam is 1, which would choose horizontal if this were WM_COMMAND, so a procedure that
        // looked at wParam before the message kind would change the block.
        EXPECT_EQ(directionDialogProc(dialog, message, 1, 0), 0);
        EXPECT_EQ(resultCode, -5);
        EXPECT_EQ(block, 7);
    }
    // Covers all the messages above at once. The count is not reset before the command that
    // follows, so the final 1 belongs to that command alone.
    EXPECT_EQ(win32emu::endDialogCalls(), 0);
    EXPECT_EQ(directionDialogProc(dialog, WM_COMMAND, 3, 0), 0);
    EXPECT_EQ(block, 3);
    EXPECT_EQ(win32emu::endDialogCalls(), 1);
}

}  // namespace
