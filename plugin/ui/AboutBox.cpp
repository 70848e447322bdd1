// The box reads nothing of the host's record but the owner window and always reports success.
#include "AboutBox.h"

#include "../ModuleState.h"

void handleAbout(AboutRecord* record) {
    platformRef = record->platformData;
    DialogBoxParamA(moduleHandle, "ABOUT", hostWindow(), aboutDialogProc, 0);
}

INT_PTR CALLBACK aboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    bool dismisses = false;
    switch (message) {
        case WM_COMMAND: {
            // The whole wParam counts: a notification code in its high half, or anything above
            // 32 bits on a 64-bit host, makes it no plain command.
            dismisses = wParam == IDOK || wParam == IDCANCEL;
            break;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            dismisses = true;
            break;
        default:
            break;
    }
    if (dismisses) {
        EndDialog(dialog, 0);
    }
    return 0;
}
