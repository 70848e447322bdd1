// Basic types of the host's plug-in interface: fixed-width integers, result codes, rectangles,
// and the calling convention of every call between host and plug-in.
// Layouts must match the 32-bit host byte for byte; the offset checks below hold them there.
#pragma once

#include <cstddef>
#include <cstdint>

// Every call between host and plug-in, in either direction, uses the C calling convention
// (the caller removes the arguments).
#if defined(_WIN32)
#define PI_CDECL __cdecl
#else
#define PI_CDECL
#endif

typedef int16_t int16;
typedef int32_t int32;
typedef uint8_t Boolean;  // one byte, 0 or 1
typedef char* Ptr;
typedef int16 OSErr;

enum : OSErr {
    noErr = 0,
    userCanceledErr = -128,
};

// A rectangle in image coordinates; bottom and right are exclusive.
struct Rect {
    int16 top;
    int16 left;
    int16 bottom;
    int16 right;
};

// Field offsets are fixed by the 32-bit host. Checked wherever pointers are four bytes wide;
// native 64-bit builds share the declarations but not the layout.
#define PI_CHECK_OFFSET(type, field, offset) \
    static_assert(sizeof(void*) != 4 || offsetof(type, field) == (offset), #type "." #field)

static_assert(sizeof(Rect) == 8, "Rect");
