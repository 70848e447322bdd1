// Declarations the host shares with every kind of plug-in: image modes, the platform data that
// names the host window, and the buffer suite through which the host lends memory.
#pragma once

#include "PITypes.h"

enum : int16 {
    plugInModeGrayScale = 1,
    plugInModeRGBColor = 3,
    plugInModeGray16 = 10,
    plugInModeRGB48 = 11,
};

// The host's window; it owns every dialog and message box of the plug-in.
struct PlatformData {
    void* hwnd;
};

// A buffer lent by the host, known to the plug-in only by this identifier.
struct HostBuffer;
typedef HostBuffer* BufferID;

typedef OSErr(PI_CDECL* AllocateBufferProc)(int32 size, BufferID* bufferID);
typedef Ptr(PI_CDECL* LockBufferProc)(BufferID bufferID, Boolean moveHigh);
typedef void(PI_CDECL* UnlockBufferProc)(BufferID bufferID);

// The host's buffer suite, laid out naturally at either width (its pointers on pointer
// boundaries); the plug-in uses these three entries and nothing else of it.
struct BufferProcs {
    int16 bufferProcsVersion;
    int16 numBufferProcs;
    AllocateBufferProc allocateProc;
    LockBufferProc lockProc;
    UnlockBufferProc unlockProc;
};

PI_CHECK_OFFSET(PlatformData, hwnd, 0, 0);
PI_CHECK_OFFSET(BufferProcs, allocateProc, 4, 8);
PI_CHECK_OFFSET(BufferProcs, lockProc, 8, 16);
PI_CHECK_OFFSET(BufferProcs, unlockProc, 12, 24);
