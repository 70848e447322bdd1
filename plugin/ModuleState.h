// The module-level variables every handler, the tile loop, the kernels and the dialog
// procedures share for the length of one call. The entry point is not reentrant; nothing here
// but moduleHandle is relied on across calls.
#pragma once

#include <windows.h>

#include "../host/PIAbout.h"
#include "../host/PIFilter.h"
#include "UTypes.h"

// The record of the current call: a FilterRecord, or an AboutRecord for the About selector.
extern void* currentRecord;
// The result handed back to the host; cleared at the start of every call.
extern OSErr resultCode;
// The host's platform data; its hwnd owns every dialog and message box.
extern PlatformData* platformRef;
// The direction inside the locked parameter block; valid only while the block is locked.
extern Direction* directionRef;
// This module's instance, from whose resources the dialog templates are loaded.
extern HINSTANCE moduleHandle;

// currentRecord seen as the FilterRecord it is for every selector but About.
inline FilterRecord* currentFilterRecord() { return static_cast<FilterRecord*>(currentRecord); }

// The host window, owner of the module's dialogs and message boxes.
inline HWND hostWindow() { return static_cast<HWND>(platformRef->hwnd); }
