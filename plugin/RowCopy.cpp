// The streaming copy writes each row's whole aligned 64-byte lines with non-temporal stores,
// 32 bytes at a time with AVX2, a whole line at a time with AVX-512, and its ragged ends with
// plain ones, or where split lines stream their aligned 16-byte pieces with streaming ones,
// fetching the source ahead one line per line copied and the lines at its row's two ends
// (RowStores.h).
#include "RowCopy.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define VORN_X86 1
#endif

namespace {

void copyPlain(const TileRows& tile) {
    for (size_t row = 0; row < tile.rows; ++row) {
        std::memcpy(destinationRow(tile, row), sourceRow(tile, row), tile.rowBytes);
    }
}

#if VORN_X86

// A ragged end of fewer than 64 bytes: overlapping pieces, each inside [0, bytes).
__attribute__((target("sse2"), always_inline)) inline void copyEnd(const uint8_t* source,
                                                                   uint8_t* destination,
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

// One 64-byte line in four unaligned 16-byte loads, then four plain or streaming stores.
template <RowStores Stores>
__attribute__((target("sse2"), always_inline)) inline void copyLineSse2(const uint8_t* source,
                                                                        uint8_t* destination) {
    const __m128i* from = reinterpret_cast<const __m128i*>(source);
    __m128i* to = reinterpret_cast<__m128i*>(destination);
    __m128i a = _mm_loadu_si128(from);
    __m128i b = _mm_loadu_si128(from + 1);
    __m128i c = _mm_loadu_si128(from + 2);
    __m128i d = _mm_loadu_si128(from + 3);
    if constexpr (Stores == RowStores::streaming) {
        _mm_stream_si128(to, a);
        _mm_stream_si128(to + 1, b);
        _mm_stream_si128(to + 2, c);
        _mm_stream_si128(to + 3, d);
    } else {
        _mm_storeu_si128(to, a);
        _mm_storeu_si128(to + 1, b);
        _mm_storeu_si128(to + 2, c);
        _mm_storeu_si128(to + 3, d);
    }
}

// A compact tile's row. The Windows modules call the C runtime's memcpy in msvcrt.dll, which
// made straight rows in a copying host 1.15 to 1.5 times slower under Wine than 16-byte moves
// made here, 64 bytes a step; natively glibc's memcpy was 3 to 8 % faster than those moves for
// rows of 768 bytes or more.
__attribute__((target("sse2"), always_inline)) inline void copyRowPlainly(const uint8_t* source,
                                                                          uint8_t* destination,
                                                                          size_t bytes) {
#ifdef _WIN32
    size_t at = 0;
    for (; at + cacheLineBytes <= bytes; at += cacheLineBytes) {
        copyLineSse2<RowStores::plain>(source + at, destination + at);
    }
    copyEnd(source + at, destination + at, bytes - at);
#else
    std::memcpy(destination, source, bytes);
#endif
}

// Plain stores, for a compact output buffer, from source rows that may still lie far apart (a
// host that lends its input image): those are fetched ahead, a whole row at a time.
template <PrefetchLevel Level>
__attribute__((target("sse2"))) void copyPlainSse2(const TileRows& tile) {
    for (size_t row = 0; row < tile.rows; ++row) {
        auto [source, destination, ahead, steps, pieces] = startRow(tile, row, RowStores::plain);
        if (ahead != 0) {
            prefetchRowEnds<Level>(source, ahead, tile.rowBytes);
            for (size_t at = steps.begin; at < steps.end; at += cacheLineBytes) {
                prefetchSource<Level>(source, ahead, at);
            }
        }
        copyRowPlainly(source, destination, tile.rowBytes);
    }
}

// Bytes begin .. end - 1, a whole number of aligned 16-byte pieces, streamed.
__attribute__((target("sse2"), always_inline)) inline void streamPieces(const uint8_t* source,
                                                                        uint8_t* destination,
                                                                        size_t begin, size_t end) {
    for (size_t at = begin; at < end; at += pieceBytes) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(destination + at),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at)));
    }
}

// Everything of a row but its whole streamed lines, which the caller writes: the streamed
// pieces beside them, and plainly what is left at the two ends.
__attribute__((target("sse2"), always_inline)) inline void copyRaggedEnds(const uint8_t* source,
                                                                          uint8_t* destination,
                                                                          size_t bytes,
                                                                          const RowInWork& work) {
    StreamedLines lines = work.steps;
    StreamedLines pieces = work.pieces;
    if (lines.begin == lines.end) {
        std::memcpy(destination, source, bytes);
        return;
    }
    copyEnd(source, destination, pieces.begin);
    streamPieces(source, destination, pieces.begin, lines.begin);
    streamPieces(source, destination, lines.end, pieces.end);
    copyEnd(source + pieces.end, destination + pieces.end, bytes - pieces.end);
}

// A row started, its source's end lines fetched ahead and its ragged ends written: what is
// left is its streamed lines.
template <PrefetchLevel Level>
__attribute__((target("sse2"), always_inline)) inline RowInWork startCopiedRow(const TileRows& tile,
                                                                               size_t row) {
    RowInWork work = startRow(tile, row, RowStores::streaming);
    prefetchRowEnds<Level>(work.source, work.ahead, tile.rowBytes);
    copyRaggedEnds(work.source, work.destination, tile.rowBytes, work);
    return work;
}

template <PrefetchLevel Level>
__attribute__((target("sse2"))) void copyStreamingSse2(const TileRows& tile) {
    for (size_t row = 0; row < tile.rows; ++row) {
        auto [source, destination, ahead, lines, pieces] = startCopiedRow<Level>(tile, row);
        for (size_t at = lines.begin; at < lines.end; at += cacheLineBytes) {
            prefetchSource<Level>(source, ahead, at);
            copyLineSse2<RowStores::streaming>(source + at, destination + at);
        }
    }
    _mm_sfence();
}

// Short source and destination rows at nearly the same offsets within 4 KB pages in every row,
// as the same columns of two images of equal layout are: the loads of a row are then taken for
// depending on the streaming stores just made to the row before, and 32-byte work measured up
// to 1.6 times slower than 16-byte work. From 512-byte rows on 32-byte work wins, by up to a
// third.
bool sharesPageOffsets(const TileRows& tile) {
    constexpr uintptr_t page = 4096;
    constexpr size_t longestAliasedRow = 256;
    uintptr_t apart =
        (reinterpret_cast<uintptr_t>(tile.source) - reinterpret_cast<uintptr_t>(tile.destination)) %
        page;
    uintptr_t nearest = apart < page / 2 ? apart : page - apart;
    bool everyRow = static_cast<uintptr_t>(tile.sourceStride - tile.destinationStride) % page == 0;
    return tile.rowBytes <= longestAliasedRow && nearest < tile.rowBytes && everyRow;
}

template <PrefetchLevel Level>
__attribute__((target("avx2"))) void copyStreamingAvx2(const TileRows& tile) {
    if (sharesPageOffsets(tile)) {
        copyStreamingSse2<Level>(tile);
        return;
    }
    for (size_t row = 0; row < tile.rows; ++row) {
        auto [source, destination, ahead, lines, pieces] = startCopiedRow<Level>(tile, row);
        for (size_t at = lines.begin; at < lines.end; at += cacheLineBytes) {
            prefetchSource<Level>(source, ahead, at);
            const __m256i* from = reinterpret_cast<const __m256i*>(source + at);
            __m256i* to = reinterpret_cast<__m256i*>(destination + at);
            __m256i a = _mm256_loadu_si256(from);
            __m256i b = _mm256_loadu_si256(from + 1);
            _mm256_stream_si256(to, a);
            _mm256_stream_si256(to + 1, b);
        }
    }
    _mm256_zeroupper();
    _mm_sfence();
}

// Whole lines in one 64-byte load and one 64-byte streaming store each.
template <PrefetchLevel Level>
__attribute__((target("avx512bw"))) void copyStreamingAvx512(const TileRows& tile) {
    if (sharesPageOffsets(tile)) {
        copyStreamingSse2<Level>(tile);
        return;
    }
    for (size_t row = 0; row < tile.rows; ++row) {
        auto [source, destination, ahead, lines, pieces] = startCopiedRow<Level>(tile, row);
        for (size_t at = lines.begin; at < lines.end; at += cacheLineBytes) {
            prefetchSource<Level>(source, ahead, at);
            _mm512_stream_si512(reinterpret_cast<__m512i*>(destination + at),
                                _mm512_loadu_si512(source + at));
        }
    }
    _mm256_zeroupper();
    _mm_sfence();
}

#endif  // VORN_X86

}  // namespace

RowCopier rowCopierFor(RowInstructions limit, RowStores stores) {
#if VORN_X86
    constexpr PrefetchLevel first = PrefetchLevel::first;
    constexpr PrefetchLevel second = PrefetchLevel::second;
    if (stores == RowStores::streaming && limit >= RowInstructions::avx512) {
        return byPrefetchLevel<copyStreamingAvx512<first>, copyStreamingAvx512<second>>;
    }
    if (stores == RowStores::streaming && limit >= RowInstructions::avx2) {
        return byPrefetchLevel<copyStreamingAvx2<first>, copyStreamingAvx2<second>>;
    }
    if (limit >= RowInstructions::sse2) {
        return stores == RowStores::streaming
                   ? byPrefetchLevel<copyStreamingSse2<first>, copyStreamingSse2<second>>
                   : byPrefetchLevel<copyPlainSse2<first>, copyPlainSse2<second>>;
    }
#else
    (void)limit;
    (void)stores;
#endif
    return copyPlain;
}
