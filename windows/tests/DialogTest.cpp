// The module's dialogs and message boxes as the real dialog manager shows them: found by
// their owner, read back control by control, and answered with real clicks and keys.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "LoadedModule.h"
#include "UiDriver.h"
#include "WideText.h"
#include "hostemu/HostEmulator.h"

namespace {

using hostemu::Host;

// The window and the image are shared by the hosts a test builds. makeHost gives each host the
// handle of hostWindow, and the watchers look for dialogs under that same handle, so a dialog
// opened with another owner would go unnoticed.
class DialogTest : public ::testing::Test {
protected:
    // Only hostWindow is overwritten in the caller's config, so settings made beforehand, such as
    // lockFails, reach the host unchanged.
    Host makeHost(hostemu::HostConfig config = {}) {
        config.hostWindow = hostWindow.handle();
        return Host(image, config, vornEntry());
    }

    HostWindow hostWindow;
    hostemu::Image image{16, 8, 3, 1};
};

// One way to answer the direction dialog. The answer runs with the dialog's handle, storedAfter is
// what host.storedDirection() must then return, and result is what the selector call must return.
struct DirectionCase {
    const char* label;
    std::function<void(HWND)> answer;
    int32_t storedAfter;
    OSErr result;
};

// BM_CLICK makes the button act as if pressed and released, so its parent gets the usual
// notification. SendMessageW waits until the click has been handled, so the dialog may already be
// closing on return.
void clickButton(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// The ids of the first three buttons are also the values stored, and 0 stands for a cancel. The
// dialog manager reports Escape and a close as IDCANCEL, which is 2, the same number as the
// Вертикально button. The rows for them expect 0 and userCanceledErr, so they fail if the module
// takes a cancel for that button.
std::vector<DirectionCase> directionCases() {
    return {
        {"Горизонтально", [](HWND d) { clickButton(d, 1); }, 1, noErr},
        {"Вертикально", [](HWND d) { clickButton(d, 2); }, 2, noErr},
        {"Перевернуть", [](HWND d) { clickButton(d, 3); }, 3, noErr},
        {"Отмена", [](HWND d) { clickButton(d, 0); }, 0, userCanceledErr},
        {"mouse click on Перевернуть", [](HWND d) { leftClick(centreOf(GetDlgItem(d, 3))); }, 3,
         noErr},
        {"Enter", [](HWND) { pressKey(VK_RETURN); }, 1, noErr},
        {"Escape", [](HWND) { pressKey(VK_ESCAPE); }, 0, userCanceledErr},
        {"close box",
         [](HWND d) {
             // closeBox has no initial value, so it is used only when closeBoxOf reports success.
             POINT closeBox;
             if (closeBoxOf(d, &closeBox)) {
                 leftClick(closeBox);
             }
         },
         0, userCanceledErr},
        {"system menu Close", [](HWND d) { PostMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0); }, 0,
         userCanceledErr},
    };
}

TEST_F(DialogTest, DirectionDialogShowsItsControls) {
    Host host = makeHost();
    std::wstring caption;
    std::vector<ChildControl> controls;
    // The watcher has to exist before host.call, because the call returns only after the dialog
    // has been answered. The callback fills caption and controls by reference while the dialog is
    // still open.
    DialogWatcher watcher(hostWindow.handle(), [&](HWND dialog) {
        caption = windowText(dialog);
        controls = childControls(dialog);
        // Cancelling comes last: it closes the dialog, and the call below can then return
        // userCanceledErr.
        clickButton(dialog, 0);
    });
    EXPECT_EQ(host.call(filterSelectorParameters), userCanceledErr);
    ASSERT_TRUE(watcher.appeared());
    EXPECT_EQ(caption, L"Vorn2");
    const struct {
        int id;
        const char* className;
        const char* text;
    } expected[] = {
        {-1, "Static", u8"Перевернуть картинку:"},
        {1, "Button", u8"Горизонтально"},
        {2, "Button", u8"Вертикально"},
        {3, "Button", u8"Перевернуть"},
        {0, "Button", u8"Отмена"},
    };
    // The loop indexes expected by the position of the control found, so a sixth control would
    // read past the table. The assertion ends the test first.
    ASSERT_EQ(controls.size(), 5u);
    for (size_t i = 0; i < controls.size(); ++i) {
        // The static text has the template id 0xFFFF. Narrowed to 16 signed bits it is -1, whether
        // or not the id was sign-extended on the way here.
        EXPECT_EQ(static_cast<int16_t>(controls[i].id), expected[i].id);
        EXPECT_EQ(narrow(controls[i].className), expected[i].className) << i;
        EXPECT_EQ(controls[i].text, wide(expected[i].text)) << i;
    }
}

TEST_F(DialogTest, EachWayOfAnsweringTheDirectionDialog) {
    for (const DirectionCase& c : directionCases()) {
        Host host = makeHost();
        // Rows that expect 0, 1 or 2 pass only if the call overwrites this 3. A cancel therefore
        // has to store 0, not keep the earlier choice.
        host.newParameterBlock(3);  // an earlier choice: both
        DialogWatcher watcher(hostWindow.handle(), c.answer);
        EXPECT_EQ(host.call(filterSelectorParameters), c.result) << c.label;
        EXPECT_TRUE(watcher.appeared()) << c.label;
        EXPECT_TRUE(watcher.closedByAction()) << c.label;
        EXPECT_EQ(host.storedDirection(), c.storedAfter) << c.label;
        // Locks and unlocks of the parameter block must balance after a cancel as well as after a
        // choice.
        EXPECT_EQ(host.lockCount(), 0) << c.label;
    }
}

// The three selectors run on one host, in this order, because the direction stored by the first
// call is what the filtering works from. Each is asserted, as a failed step would make the pixel
// comparison meaningless.
TEST_F(DialogTest, ChosenDirectionMirrorsTheImage) {
    image.fillRandom(3);
    Host host = makeHost();
    DialogWatcher watcher(hostWindow.handle(), [](HWND d) { clickButton(d, 2); });
    ASSERT_EQ(host.call(filterSelectorParameters), noErr);
    ASSERT_EQ(host.call(filterSelectorPrepare), noErr);
    ASSERT_EQ(host.call(filterSelectorStart), noErr);
    // Direction 2 swaps rows and keeps columns: with a height of 8, destination row 0 must equal
    // source row 7, and row 7 source row 0.
    for (int32_t y = 0; y < image.height(); ++y) {
        for (int32_t x = 0; x < image.width(); ++x) {
            for (int32_t p = 0; p < 3; ++p) {
                // An assertion stops at the first wrong sample; an expectation could report up to
                // 16 * 8 * 3 = 384 of them.
                ASSERT_EQ(host.destination().sample(x, y, p),
                          image.sample(x, image.height() - 1 - y, p));
            }
        }
    }
}

struct MessageSeen {
    HWND owner = nullptr;
    std::wstring caption;
    std::wstring text;
};

// Everything is read before the OK click, since the click closes the box and its window handle is
// then of no use.
void readMessageBox(HWND box, MessageSeen* seen) {
    seen->owner = GetWindow(box, GW_OWNER);
    seen->caption = windowText(box);
    for (const ChildControl& control : childControls(box)) {
        // The icon of a message box is a Static too, but without text, so empty ones are passed
        // over.
        if (narrow(control.className) == "Static" && !control.text.empty()) {
            seen->text = control.text;
        }
    }
    clickButton(box, IDOK);
}

// Both failures must be reported in a box and return 1. The first row gets its error because
// newParameterBlock is not called on the host; the second has the host refuse the lock.
TEST_F(DialogTest, MessageBoxesAreOwnedByTheHostAndReadInRussian) {
    const struct {
        const char* label;
        int16 selector;
        bool lockFails;
        const char* text;
    } cases[] = {
        {"Start without a parameter block", filterSelectorStart, false,
         u8"Неверно заданы параметры"},
        {"Parameters with a block that cannot be locked", filterSelectorParameters, true,
         u8"Не хватает памяти"},
    };
    for (const auto& c : cases) {
        hostemu::HostConfig config;
        config.lockFails = c.lockFails;
        Host host = makeHost(config);
        MessageSeen seen;
        DialogWatcher watcher(hostWindow.handle(), [&](HWND box) { readMessageBox(box, &seen); });
        EXPECT_EQ(host.call(c.selector), 1) << c.label;
        // Without a box, seen would still hold its initial values and the comparisons below would
        // only add noise.
        ASSERT_TRUE(watcher.appeared()) << c.label;
        EXPECT_TRUE(watcher.closedByAction()) << c.label;
        EXPECT_EQ(seen.owner, hostWindow.handle()) << c.label;
        EXPECT_EQ(seen.caption, wide(u8"Ошибка")) << c.label;
        EXPECT_EQ(seen.text, wide(c.text)) << c.label;
    }
}

TEST_F(DialogTest, AboutBoxGoesAwayOnLeftOrRightClick) {
    const struct {
        const char* label;
        void (*click)(POINT);
    } clicks[] = {{"left", leftClick}, {"right", rightClick}};
    for (const auto& c : clicks) {
        Host host = makeHost();
        std::wstring shown;
        DialogWatcher watcher(hostWindow.handle(), [&](HWND box) {
            // The text control carries the template id 0xFFFF, so it is looked up by that value
            // and not by -1.
            HWND text = GetDlgItem(box, 0xFFFF);
            // The text is copied before the click, which takes the box and its controls away.
            shown = windowText(text);
            // The text covers 170 by 75 units of a box of 180 by 90, so a click on it has to count
            // as a click on the box.
            c.click(centreOf(text));  // on the text itself
        });
        EXPECT_EQ(host.call(filterSelectorAbout), noErr) << c.label;
        EXPECT_TRUE(watcher.appeared()) << c.label;
        EXPECT_TRUE(watcher.closedByAction()) << c.label;
        EXPECT_NE(shown.find(wide(u8"Учебный пример плагина для статьи")), std::wstring::npos);
        EXPECT_TRUE(host.events().empty());
    }
}

TEST_F(DialogTest, AboutBoxStaysOnMiddleClick) {
    Host host = makeHost();
    bool stayed = false;
    DialogWatcher watcher(hostWindow.handle(), [&](HWND box) {
        middleClick(centreOf(box));
        // The box gets time to react before it is judged to have stayed. As stayed starts out
        // false, the test also fails if this callback never runs.
        stayed = !waitUntilGone(box, 500);
        // The left click is what ends the box; without it host.call would go on waiting.
        leftClick(centreOf(box));
    });
    EXPECT_EQ(host.call(filterSelectorAbout), noErr);
    EXPECT_TRUE(watcher.appeared());
    EXPECT_TRUE(watcher.closedByAction());
    EXPECT_TRUE(stayed);
}

}  // namespace
