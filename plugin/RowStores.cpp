// The processor's features are asked at every call: a 32-bit host may run the module on any
// x86 processor, and SSE2 is not taken for granted there. Only the cap is kept.
#include "RowStores.h"

namespace {

RowInstructions instructionLimit = RowInstructions::avx512;

RowInstructions processorInstructions() {
#if defined(__i386__) || defined(__x86_64__)
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")) {
        return RowInstructions::avx512;
    }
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

}  // namespace

RowInstructions availableRowInstructions() {
    RowInstructions offered = processorInstructions();
    return offered < instructionLimit ? offered : instructionLimit;
}

void limitRowInstructions(RowInstructions most) { instructionLimit = most; }

SplitLines splitLinesFor(size_t pixelBytes, bool reversesPixels) {
    bool streams = pixelBytes == 4 || pixelBytes == 8 || (pixelBytes == 1 && !reversesPixels);
    return streams ? SplitLines::streamed : SplitLines::plain;
}

PrefetchLevel prefetchLevelFor(bool reversesPixels, size_t pixelBytes, size_t rowsAhead) {
    bool second = reversesPixels && pixelBytes > 1 && rowsAhead > 0;
    return second ? PrefetchLevel::second : PrefetchLevel::first;
}
