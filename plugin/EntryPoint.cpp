// ENTRYPOINT: one call per selector. Each call starts from noErr, runs exactly one handler,
// and hands its result back, so no failure carries over into the next call.
#include "EntryPoint.h"

#include "ModuleState.h"
#include "StartPass.h"
#include "ui/AboutBox.h"
#include "ui/DirectionDialog.h"

extern "C" void PI_CDECL ENTRYPOINT(int16 selector, void* record, intptr_t* /*data*/,
                                    int16* result) {
    resultCode = noErr;
    currentRecord = record;
    switch (selector) {
        case filterSelectorAbout:
            handleAbout(static_cast<AboutRecord*>(record));
            break;
        case filterSelectorParameters:
            handleParameters();
            break;
        case filterSelectorPrepare:
            handlePrepare();
            break;
        case filterSelectorStart:
            handleStart();
            break;
        case filterSelectorContinue:
            handleContinue();
            break;
        case filterSelectorFinish:
            handleFinish();
            break;
        default:
            resultCode = filterBadParameters;
            break;
    }
    *result = resultCode;
}

// Every tile goes straight from the host's input buffer into its output buffer, so the module
// asks for no memory of its own.
void handlePrepare() {
    FilterRecord* record = currentFilterRecord();
    record->maxSpace = 0;
    record->bufferSpace = 0;
}

// The whole image is done inside Start, which ends by asking for no more data.
void handleContinue() {}

void handleFinish() {}
