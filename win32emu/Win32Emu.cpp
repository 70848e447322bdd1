// Answers MessageBoxA, DialogBoxParamA, EndDialog and GetKeyState for native builds, recording
// every call. Only one dialog is up at a time, as with the module's modal dialogs.
#include "Win32Emu.h"

#include <cstdint>

namespace win32emu {
namespace {

// This state lasts for the whole process, so a test that counts calls has to start with reset() or
// it sees those of earlier tests.
std::vector<MessageBoxCall> messageBoxLog;
std::vector<DialogBoxCall> dialogBoxLog;
std::vector<DialogMessage> nextScript;
bool nextDialogFails = false;
int endDialogCount = 0;
// Set only while DialogBoxParamA is feeding messages; EndDialog uses it to find the record to
// mark.
DialogBoxCall* openDialog = nullptr;
bool escapeDown = false;

}  // namespace

void reset() {
    messageBoxLog.clear();
    dialogBoxLog.clear();
    nextScript.clear();
    nextDialogFails = false;
    endDialogCount = 0;
    openDialog = nullptr;
    escapeDown = false;
}

// Replaces a script still waiting. The next dialog uses it up, so every dialog needs its own.
void scriptDialog(const std::vector<DialogMessage>& messages) { nextScript = messages; }

void scriptDialogCreationFailure() { nextDialogFails = true; }

const std::vector<MessageBoxCall>& messageBoxes() { return messageBoxLog; }

const std::vector<DialogBoxCall>& dialogBoxes() { return dialogBoxLog; }

int endDialogCalls() { return endDialogCount; }

DialogMessage initDialog() { return {WM_INITDIALOG, 0, 0, false}; }

DialogMessage command(WPARAM wParam) { return {WM_COMMAND, wParam, 0, false}; }

DialogMessage pressButton(int id) { return command(static_cast<WPARAM>(id)); }

DialogMessage pressEnter() { return command(IDOK); }

// The close box also ends in IDCANCEL; only the held key, seen through GetKeyState, tells the two
// apart.
DialogMessage pressEscape() { return {WM_COMMAND, IDCANCEL, 0, true}; }

std::vector<DialogMessage> clickCloseBox() {
    // The dialog manager's default answer to WM_CLOSE is to post IDCANCEL.
    return {{WM_CLOSE, 0, 0, false}, command(IDCANCEL)};
}

DialogMessage mouseDown(UINT message) { return {message, 0, 0, false}; }

}  // namespace win32emu

using namespace win32emu;

extern "C" int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    // A std::string must not be built from a null pointer, so null is recorded as empty text.
    messageBoxLog.push_back({owner, text ? text : "", caption ? caption : "", type});
    return IDOK;
}

extern "C" INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner,
                                          DLGPROC dialogProc, LPARAM initParam) {
    // The log size makes handles distinct between resets: the first dialog gets 0xD1A0, the second
    // 0xD1A1.
    HWND dialog = reinterpret_cast<HWND>(static_cast<uintptr_t>(0xD1A0 + dialogBoxLog.size()));
    dialogBoxLog.push_back({instance, templateName ? templateName : "", owner, dialogProc,
                            initParam, dialog, 0, false, 0});
    std::vector<DialogMessage> script;
    // Taken before the failure check, so a dialog that cannot be created uses up its script as
    // well and leaves none for the next one.
    script.swap(nextScript);
    if (nextDialogFails) {
        nextDialogFails = false;
        dialogBoxLog.back().dialog = nullptr;
        return -1;
    }
    // Points into the log, so the procedure must not open another dialog: the added record could
    // move this one.
    DialogBoxCall* call = &dialogBoxLog.back();
    openDialog = call;
    for (const DialogMessage& message : script) {
        if (call->ended) {
            break;
        }
        // The key counts as down only during this one message.
        escapeDown = message.escapeHeld;
        ++call->messagesFed;
        dialogProc(dialog, message.message, message.wParam, message.lParam);
        escapeDown = false;
    }
    openDialog = nullptr;
    // A script that runs out before EndDialog is called gives -1, the same as a failed creation;
    // the ended field in the record tells them apart.
    return call->ended ? call->endResult : -1;
}

extern "C" BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
    // Counted before the check, so calls with a wrong handle or with no dialog open are included.
    ++endDialogCount;
    if (openDialog == nullptr || openDialog->dialog != dialog) {
        return 0;
    }
    // Only marks the record. The procedure still runs to its return, and the loop stops before the
    // next message; a second call within the same message overwrites the result.
    openDialog->ended = true;
    openDialog->endResult = result;
    return 1;
}

extern "C" SHORT WINAPI GetKeyState(int virtualKey) {
    // The high bit marks a key that is down.
    return virtualKey == VK_ESCAPE && escapeDown ? static_cast<SHORT>(0x8000) : 0;
}
