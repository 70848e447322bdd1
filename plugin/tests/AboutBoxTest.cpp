// The About selector: the box it shows, what dismisses it, and its result, always noErr.
#include <vector>

#include "TestHost.h"
#include "plugin/ModuleState.h"
#include "plugin/ui/AboutBox.h"

namespace {

using win32emu::DialogMessage;

class AboutBoxTest : public ModuleTest {
protected:
    hostemu::Image image{4, 4, 1, 1};
    // Built from image, so image has to stay declared above it: members are constructed in
    // declaration order.
    hostemu::Host host{image, configWith({0, 0, 4, 4}), ENTRYPOINT};
};

struct AboutCase {
    const char* label;
    DialogMessage message;
    // Whether the message should end the box. The selector's result is noErr either way, so this
    // flag is what tells the cases apart.
    bool dismisses;
};

// Commands are compared with the full width of wParam. 0x00010001 has 1 in its low 16 bits and the
// case with bit 32 set has 1 in its low 32, so a procedure that cut wParam down to either width
// would take them for Enter and close the box.
const AboutCase aboutCases[] = {
    {"left click", win32emu::mouseDown(WM_LBUTTONDOWN), true},
    {"right click", win32emu::mouseDown(WM_RBUTTONDOWN), true},
    {"middle click", win32emu::mouseDown(WM_MBUTTONDOWN), false},
    {"command 1 (Enter)", win32emu::command(1), true},
    {"command 2 (Escape)", win32emu::command(2), true},
    {"command 0", win32emu::command(0), false},
    {"command 3", win32emu::command(3), false},
    {"command 1 with a notification code", win32emu::command(0x00010001), false},
    {"command 1 with a bit above 32", win32emu::command(WPARAM{1} | WPARAM{1} << 32), false},
    {"dialog initialisation", win32emu::initDialog(), false},
};

TEST_F(AboutBoxTest, ShowsTheBoxOwnedByTheHostWindow) {
    win32emu::scriptDialog({win32emu::initDialog(), win32emu::mouseDown(WM_LBUTTONDOWN)});
    EXPECT_EQ(host.call(filterSelectorAbout), noErr);
    ASSERT_EQ(win32emu::dialogBoxes().size(), 1u);
    const win32emu::DialogBoxCall& box = win32emu::dialogBoxes()[0];
    EXPECT_EQ(box.instance, moduleHandle);
    EXPECT_EQ(box.templateName, "ABOUT");
    EXPECT_EQ(box.owner, testHostWindow());
    EXPECT_EQ(box.procedure, &aboutDialogProc);
    EXPECT_EQ(box.initParam, 0);
    EXPECT_TRUE(box.ended);
    EXPECT_EQ(box.endResult, 0);
    // It needs no parameter block and calls nothing of the host's.
    EXPECT_TRUE(host.events().empty());
}

TEST_F(AboutBoxTest, WhatDismissesTheBox) {
    for (const AboutCase& c : aboutCases) {
        // The host is shared by all rounds, but the recorded boxes must start empty for the size
        // check and index 0 to mean this case.
        win32emu::reset();
        win32emu::scriptDialog({c.message});
        EXPECT_EQ(host.call(filterSelectorAbout), noErr) << c.label;
        ASSERT_EQ(win32emu::dialogBoxes().size(), 1u);
        EXPECT_EQ(win32emu::dialogBoxes()[0].ended, c.dismisses) << c.label;
    }
}

TEST_F(AboutBoxTest, SucceedsWhateverHappensAndReadsOnlyThePlatformData) {
    // A result left over from a failed Start and a box that cannot be shown change nothing.
    EXPECT_EQ(host.call(filterSelectorStart), 1);
    // Start failed above because this host has no parameter block, leaving a nonzero resultCode
    // that About must not report.
    win32emu::scriptDialogCreationFailure();
    EXPECT_EQ(host.call(filterSelectorAbout), noErr);

    // The AboutRecord holds the platform data and nothing else the box may read.
    PlatformData platform{testHostWindow()};
    AboutRecord about{&platform};
    // Starts at a value other than noErr, so the check below proves that the entry point wrote the
    // result.
    int16 result = 99;
    win32emu::scriptDialog({win32emu::command(IDOK)});
    ENTRYPOINT(filterSelectorAbout, &about, nullptr, &result);
    EXPECT_EQ(result, noErr);
    EXPECT_EQ(win32emu::dialogBoxes().back().owner, testHostWindow());
}

// Calls the procedure directly with a made-up window handle. The answer is 0 for the messages that
// dismiss the box as well as for those it ignores.
TEST_F(AboutBoxTest, ProcedureAlwaysAnswersZero) {
    for (const AboutCase& c : aboutCases) {
        EXPECT_EQ(aboutDialogProc(reinterpret_cast<HWND>(uintptr_t{0x42}), c.message.message,
                                  c.message.wParam, c.message.lParam),
                  0)
            << c.label;
    }
}

}  // namespace
