// The streaming copy writes the row's whole aligned 64-byte lines with non-temporal stores
// and its ragged ends with plain ones; the caller fences after the tile (RowStores.h).
#include "RowCopy.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define VORN_X86 1
#endif

namespace {

void copyPlain(const uint8_t* source, uint8_t* destination, size_t bytes) {
    std::memcpy(destination, source, bytes);
}

#if VORN_X86

// A ragged end of fewer than 64 bytes: overlapping pieces, each inside [0, bytes).
__attribute__((target("sse2"))) void copyEnd(const uint8_t* source, uint8_t* destination,
                                             size_t bytes) {
    if (bytes >= 16) {
        for (size_t at = 0; at + 16 < bytes; at += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + at),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + bytes - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + bytes - 16)));
    } else if (bytes >= 8) {
        std::memcpy(destination, source, 8);
        std::memcpy(destination + bytes - 8, source + bytes - 8, 8);
    } else if (bytes >= 4) {
        std::memcpy(destination, source, 4);
        std::memcpy(destination + bytes - 4, source + bytes - 4, 4);
    } else if (bytes >= 2) {
        std::memcpy(destination, source, 2);
        std::memcpy(destination + bytes - 2, source + bytes - 2, 2);
    } else if (bytes == 1) {
        *destination = *source;
    }
}

__attribute__((target("sse2"))) void copyStreaming(const uint8_t* source, uint8_t* destination,
                                                   size_t bytes) {
    StreamedLines lines = streamedLines(destination, bytes);
    if (lines.begin == lines.end) {
        std::memcpy(destination, source, bytes);
        return;
    }
    copyEnd(source, destination, lines.begin);
    for (size_t at = lines.begin; at < lines.end; at += cacheLineBytes) {
        const __m128i* from = reinterpret_cast<const __m128i*>(source + at);
        __m128i* to = reinterpret_cast<__m128i*>(destination + at);
        __m128i a = _mm_loadu_si128(from);
        __m128i b = _mm_loadu_si128(from + 1);
        __m128i c = _mm_loadu_si128(from + 2);
        __m128i d = _mm_loadu_si128(from + 3);
        _mm_stream_si128(to, a);
        _mm_stream_si128(to + 1, b);
        _mm_stream_si128(to + 2, c);
        _mm_stream_si128(to + 3, d);
    }
    copyEnd(source + lines.end, destination + lines.end, bytes - lines.end);
}

#endif  // VORN_X86

}  // namespace

RowCopier rowCopierFor(RowInstructions limit, RowStores stores) {
#if VORN_X86
    if (stores == RowStores::streaming && limit >= RowInstructions::sse2) {
        return copyStreaming;
    }
#else
    (void)limit;
    (void)stores;
#endif
    return copyPlain;
}
