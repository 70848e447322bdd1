// The processor's features are asked at every call, nothing is kept: a 32-bit host may run
// the module on any x86 processor, and SSE2 is not taken for granted there.
#include "RowStores.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define VORN_X86 1
#endif

RowInstructions availableRowInstructions() {
#if VORN_X86
    if (__builtin_cpu_supports("avx2")) {
        return RowInstructions::avx2;
    }
    if (__builtin_cpu_supports("ssse3")) {
        return RowInstructions::ssse3;
    }
    if (__builtin_cpu_supports("sse2")) {
        return RowInstructions::sse2;
    }
#endif
    return RowInstructions::scalar;
}

#if VORN_X86
// Only called after streaming stores, which only SSE2 processors make; SFENCE is older still.
__attribute__((target("sse"))) void fenceStreamingStores() { _mm_sfence(); }
#else
void fenceStreamingStores() {}
#endif
