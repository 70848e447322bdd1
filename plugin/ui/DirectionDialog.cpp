// The dialog's buttons carry the direction codes as their ids, so a command is its own answer.
// "Вертикально" shares id 2 with the platform's cancel command: the close box and the Escape
// key must not read as a choice of top-bottom, so they are told apart and cancel.
#include "DirectionDialog.h"

#include <cstdint>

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

// The whole wParam counts: a notification code in its high half makes it no button click.
void answerCommand(HWND dialog, uint32_t command) {
    Direction chosen = static_cast<Direction>(command);
    if (!isValidDirection(chosen) || (command == IDCANCEL && escapeKeyIsDown())) {
        cancelDialog(dialog);
        return;
    }
    *directionRef = chosen;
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
            answerCommand(dialog, static_cast<uint32_t>(wParam));
            break;
        case WM_CLOSE:
            cancelDialog(dialog);
            break;
        default:
            break;
    }
    return 0;
}
