// The module's one export and the handlers with little or nothing to do.
#pragma once

#include "../host/PIFilter.h"

extern "C" void PI_CDECL ENTRYPOINT(int16 selector, void* record, intptr_t* data, int16* result);

void handlePrepare();
void handleContinue();
void handleFinish();
