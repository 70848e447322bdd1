// Scriptable stand-in for the Win32 user interface calls the module makes, for native builds.
// Every call is recorded; a dialog's procedure is fed a scripted message sequence until it
// calls EndDialog, the way the platform's modal loop would deliver the user's actions.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace win32emu {

struct MessageBoxCall {
    HWND owner;
    std::string text;  // the bytes as passed, Windows-1251
    std::string caption;
    UINT style;
};

struct DialogBoxCall {
    HINSTANCE instance;
    std::string templateName;
    HWND owner;
    DLGPROC procedure;
    LPARAM initParam;
    HWND dialog;        // the handle the procedure was given
    int messagesFed;    // how many scripted messages reached the procedure
    bool ended;         // EndDialog was called for this dialog
    INT_PTR endResult;  // the value passed to EndDialog
};

// One message as the dialog manager would deliver it, with the keyboard state of that moment.
struct DialogMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool escapeHeld;
};

// Forgets every recorded call and script.
void reset();

// The messages the next dialog receives, in order; delivery stops once it calls EndDialog.
void scriptDialog(const std::vector<DialogMessage>& messages);

// The next dialog cannot be created: DialogBoxParamA returns -1 without calling the procedure.
void scriptDialogCreationFailure();

const std::vector<MessageBoxCall>& messageBoxes();
const std::vector<DialogBoxCall>& dialogBoxes();
int endDialogCalls();

// The user's actions, as the dialog manager turns them into messages.
DialogMessage initDialog();
DialogMessage command(WPARAM wParam);
DialogMessage pressButton(int id);  // a click: WM_COMMAND with the id and BN_CLICKED (0)
DialogMessage pressEnter();         // the default button, "Горизонтально" (id 1)
DialogMessage pressEscape();        // WM_COMMAND IDCANCEL while the Escape key is down
std::vector<DialogMessage> clickCloseBox();  // WM_CLOSE, then the IDCANCEL that follows it
DialogMessage mouseDown(UINT message);

}  // namespace win32emu
