// Basic types of the host's plug-in interface: fixed-width integers, result codes, rectangles,
// and the calling convention of every call between host and plug-in.
// Layouts must match the host byte for byte at both widths: 32-bit hosts and 64-bit hosts pass
// the same structures with 4- or 8-byte pointers. The offset checks below hold them there.
#pragma once

#include <cstddef>
#include <cstdint>

// Every call between host and plug-in, in either direction, uses the C calling convention of
// 32-bit Windows (the caller removes the arguments). 64-bit Windows has only one convention.
#if defined(_WIN32) && !defined(_WIN64)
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

// The host's field offsets, at 32 and at 64 bits. Every build checks the ones of its own width,
// so the native 64-bit build holds the very layout a 64-bit host hands the module.
constexpr bool hostIs64Bit = sizeof(void*) == 8;
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "hosts have 4- or 8-byte pointers");

#define PI_CHECK_OFFSET(type, field, offset32, offset64)                            \
    static_assert(offsetof(type, field) == (hostIs64Bit ? (offset64) : (offset32)), \
                  #type "." #field)

static_assert(sizeof(Rect) == 8, "Rect");
