// The dialog's buttons carry the direction codes as their ids, so a command is its own answer.
// "Вертикально" shares id 2 with the platform's cancel command: the close box and the Escape
// key must not read as a choice of top-bottom, so they are told apart and cancel.
#include "DirectionDialog.h"

#include "../ErrorMessages.h"
#include "../ModuleState.h"

namespace {

constexpr int32 parameterBlockSize = sizeof(ParameterBlock);

bool handlesImageMode(int16 imageMode) {
    return imageMode == plugInModeGrayScale || imageMode == plugInModeRGBColor ||
           imageMode == plugInModeGray16 || imageMode == plugInModeRGB48;
}

bool escapeKeyIsDown() { return GetKeyState(VK_ESCAPE) < 0; }

void cancelDialog(HWND dialog) {
    resultCode = userCanceledErr;
    EndDialog(dialog, 0);
}

// Only a whole wParam of 1, 2 or 3 is a choice: a notification code in its high half, or
// anything above 32 bits on a 64-bit host, makes it no button click.
bool choosesDirection(WPARAM command) {
    return command <= WPARAM{directionBoth} && isValidDirection(static_cast<Direction>(command));
}

void answerCommand(HWND dialog, WPARAM command) {
    if (!choosesDirection(command) || (command == IDCANCEL && escapeKeyIsDown())) {
        cancelDialog(dialog);
        return;
    }
    *directionRef = static_cast<Direction>(command);
    resultCode = noErr;
    EndDialog(dialog, 0);
}

}  // namespace

void handleParameters() {
    FilterRecord* record = currentFilterRecord();
    platformRef = record->platformData;
    if (!handlesImageMode(record->imageMode)) {
        resultCode = filterBadMode;
        return;
    }
    BufferProcs* buffers = record->bufferProcs;
    if (record->parameters == nullptr) {
        // A failed allocation leaves nothing the lock can find; the lock reports it.
        buffers->allocateProc(parameterBlockSize, &record->parameters);
    }
    directionRef = reinterpret_cast<Direction*>(buffers->lockProc(record->parameters, false));
    if (directionRef == nullptr) {
        showMemoryMessage();
        resultCode = errorAlreadyShown;
        return;
    }
    // The dialog never starts from an earlier choice: without a new one the block holds 0.
    *directionRef = 0;
    DialogBoxParamA(moduleHandle, "PARAM", hostWindow(), directionDialogProc, 0);
    buffers->unlockProc(record->parameters);
}

INT_PTR CALLBACK directionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_COMMAND:
            answerCommand(dialog, wParam);
            break;
        case WM_CLOSE:
            cancelDialog(dialog);
            break;
        default:
            break;
    }
    return 0;
}
