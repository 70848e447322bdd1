// Plays the user in front of the real dialog manager: a top-level window standing for the
// host's, a watcher thread that waits for a dialog owned by it and acts on it, and real mouse
// and keyboard input through SendInput. Every wait is bounded; a dialog that does not appear
// or does not close is reported, never waited for without end.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// A plain visible top-level window, owner of everything the module shows.
class HostWindow {
public:
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    HWND handle() const { return window_; }

private:
    HWND window_;
};

// Starts a thread that waits for a visible dialog (#32770) owned by owner, runs action on it
// from that thread, then waits for the dialog to go away.
class DialogWatcher {
public:
    DialogWatcher(HWND owner, std::function<void(HWND dialog)> action);
    ~DialogWatcher();  // waits for the thread
    DialogWatcher(const DialogWatcher&) = delete;
    DialogWatcher& operator=(const DialogWatcher&) = delete;

    // After the modal call has returned: what the watcher saw.
    bool appeared();
    bool closedByAction();  // gone after the action, without the watcher's rescue

private:
    static DWORD WINAPI run(void* self);
    void finish();

    HWND owner_;
    std::function<void(HWND)> action_;
    HANDLE thread_;
    bool appeared_ = false;
    bool closed_ = false;
};

std::wstring windowText(HWND window);
// The visible dialog owned by owner, or null.
HWND findOwnedDialog(HWND owner);
// The texts of a dialog's child controls, in creation order, with their ids.
struct ChildControl {
    int id;
    std::wstring className;
    std::wstring text;
};
std::vector<ChildControl> childControls(HWND dialog);

// Real input, delivered to whatever window is under the pointer or has the focus.
void clickAt(POINT screen, DWORD downFlag, DWORD upFlag);
void leftClick(POINT screen);
void rightClick(POINT screen);
void middleClick(POINT screen);
void pressKey(WORD virtualKey);
// The centre of a window, in screen coordinates.
POINT centreOf(HWND window);
// A point on the dialog's close box, found by asking the window itself.
bool closeBoxOf(HWND dialog, POINT* point);
// Waits until the dialog is hidden or destroyed; false on timeout.
bool waitUntilGone(HWND dialog, DWORD milliseconds);

// Writes what the screen shows of a window, frame included, as a 24-bit BMP.
bool saveWindowImage(HWND window, const std::string& path);
