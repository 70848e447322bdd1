// The two error messages the module shows the user itself, owned by the host window.
// After either, the handler reports 1: "already shown to the user".
#pragma once

#include "../host/PITypes.h"

// The result for an error the module has already told the user about.
constexpr OSErr errorAlreadyShown = 1;

// "Неверно заданы параметры": Start found no usable parameter block.
void showParameterMessage();
// "Не хватает памяти": Parameters could not lock the parameter block.
void showMemoryMessage();
