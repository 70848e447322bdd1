// Reversing a row is a byte shuffle, done for a whole tile in one loop per kernel. Sizes that
// divide 16, where the output's vectors hold whole pixels, load 16 or 32 bytes from the far end
// of the source row, reverse the pixels inside them and store them at the near end of the
// destination row. Other sizes, and streamed rows whose lines do not start on a pixel, are
// built in 16-byte pieces at any byte offset, each from the at most 24 source bytes it needs;
// with AVX2 two pieces at once, one in each 16-byte lane; with AVX-512, for streamed rows of 3-
// and 6-byte pixels, 64 bytes in one byte permute from the two 64-byte ends of the at most 72
// source bytes they need. The loops write 64-byte steps, whole lines where stores stream, and fetch
// the source ahead once per line; the ragged ends of a row take 16-byte pieces, streamed where they
// are aligned pieces of a split line that streams and plain otherwise; plain ones may overlap each
// other, but none leaves the row. What is shorter than 16 bytes goes pixel by pixel.
#include "RowMirror.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define VORN_X86 1
#endif

namespace {

// Pixel by pixel, any size; also finishes what the SSE2 path leaves over.
void reverseRowScalar(const uint8_t* source, uint8_t* destination, size_t pixels,
                      size_t pixelBytes) {
    const uint8_t* from = source + pixels * pixelBytes;
    for (size_t pixel = 0; pixel < pixels; ++pixel) {
        from -= pixelBytes;
        std::memcpy(destination, from, pixelBytes);
        destination += pixelBytes;
    }
}

void reverseScalar(const TileRows& tile) {
    size_t pixels = tile.rowBytes / tile.pixelBytes;
    for (size_t row = 0; row < tile.rows; ++row) {
        reverseRowScalar(sourceRow(tile, row), destinationRow(tile, row), pixels, tile.pixelBytes);
    }
}

#if VORN_X86

// The steps hold whole pixels when they start on one: always with plain stores, which step
// from the row's start; with streaming stores when every destination row starts on a pixel
// boundary as a 64-byte line does (sizes that divide 16 are powers of two).
inline bool stepsHoldWholePixels(const TileRows& tile, RowStores stores) {
    return stores == RowStores::plain ||
           (reinterpret_cast<uintptr_t>(tile.destination) % tile.pixelBytes == 0 &&
            static_cast<size_t>(tile.destinationStride) % tile.pixelBytes == 0);
}

// SSE2 has only fixed shuffles of 16-bit and 32-bit units: enough for 1, 2, 4 and 8 bytes.
template <size_t PixelBytes>
__attribute__((target("sse2"), always_inline)) inline __m128i reverseSse2(__m128i v) {
    if (PixelBytes == 1) {
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    }
    if (PixelBytes <= 2) {
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B);
        return _mm_shuffle_epi32(v, 0x4E);
    }
    return _mm_shuffle_epi32(v, PixelBytes == 4 ? 0x1B : 0x4E);
}

// Plain stores only: 16-byte vectors from the row's start, then pixel by pixel.
template <size_t PixelBytes, PrefetchLevel Level>
__attribute__((target("sse2"))) void reverseRowsSse2(const TileRows& tile) {
    size_t rowBytes = tile.rowBytes;
    if (rowBytes < 16) {
        reverseScalar(tile);
        return;
    }
    for (size_t row = 0; row < tile.rows; ++row) {
        auto [source, destination, ahead, steps, pieces] = startRow(tile, row, RowStores::plain);
        prefetchRowEnds<Level>(source, ahead, rowBytes);
        size_t at = 0;
        for (; at + 16 <= rowBytes; at += 16) {
            if (at % cacheLineBytes == 0) {
                prefetchSource<Level>(source, ahead, rowBytes - at - 16);
            }
            __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + rowBytes - at - 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + at),
                             reverseSse2<PixelBytes>(v));
        }
        reverseRowScalar(source, destination + at, (rowBytes - at) / PixelBytes, PixelBytes);
    }
}

// The byte shuffle that reverses the pixels of a 16-byte vector, for sizes that divide 16.
template <size_t PixelBytes>
struct ReverseMask {
    constexpr ReverseMask() : bytes() {
        for (size_t k = 0; k < 16; ++k) {
            bytes[k] = static_cast<int8_t>((16 / PixelBytes - 1 - k / PixelBytes) * PixelBytes +
                                           k % PixelBytes);
        }
    }
    int8_t bytes[16];
};

template <size_t PixelBytes>
constexpr ReverseMask<PixelBytes> reverseMask{};

// For a 16-byte piece of the reversed row starting at a byte offset whose remainder by the
// pixel size is `phase`: the span of source bytes it needs (at most 24), and the shuffles that
// take its bytes from the first and from the last 16 bytes of that span.
template <size_t PixelBytes>
struct PieceMasks {
    constexpr PieceMasks() : fromFirst(), fromLast(), span() {
        for (size_t phase = 0; phase < PixelBytes; ++phase) {
            size_t pixelsAfterFirst = (phase + 15) / PixelBytes;
            span[phase] = (pixelsAfterFirst + 1) * PixelBytes;
            for (size_t k = 0; k < 16; ++k) {
                size_t from = (pixelsAfterFirst - (phase + k) / PixelBytes) * PixelBytes +
                              (phase + k) % PixelBytes;
                size_t lastStart = span[phase] - 16;
                fromFirst[phase][k] = static_cast<int8_t>(from < 16 ? from : 0x80);
                fromLast[phase][k] = static_cast<int8_t>(from >= 16 ? from - lastStart : 0x80);
            }
        }
    }
    int8_t fromFirst[PixelBytes][16];
    int8_t fromLast[PixelBytes][16];
    size_t span[PixelBytes];
};

template <size_t PixelBytes>
constexpr PieceMasks<PixelBytes> pieceMasks{};

// One piece: where its source span starts, counted from the row's start, and its two
// shuffles. 48 bytes are a whole number of pixels of every vector size, so the piece 48 bytes
// further on takes the same shuffles from a span 48 bytes lower.
struct PieceStep {
    size_t spanOffset;
    size_t lastOffset;  // of the span's last 16 bytes, from its start
    __m128i fromFirst;
    __m128i fromLast;
};

template <size_t PixelBytes>
__attribute__((target("ssse3"), always_inline)) inline PieceStep pieceStep(size_t rowBytes,
                                                                           size_t offset) {
    const PieceMasks<PixelBytes>& masks = pieceMasks<PixelBytes>;
    size_t phase = offset % PixelBytes;
    return {rowBytes - ((offset + 15) / PixelBytes + 1) * PixelBytes, masks.span[phase] - 16,
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks.fromFirst[phase])),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks.fromLast[phase]))};
}

__attribute__((target("ssse3"), always_inline)) inline __m128i takePiece(const uint8_t* source,
                                                                         const PieceStep& step) {
    const uint8_t* span = source + step.spanOffset;
    __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(span));
    __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(span + step.lastOffset));
    return _mm_or_si128(_mm_shuffle_epi8(first, step.fromFirst),
                        _mm_shuffle_epi8(last, step.fromLast));
}

// Bytes offset .. offset + 15 of the reversed row; offset + 16 must not pass the row's end.
template <size_t PixelBytes>
__attribute__((target("ssse3"), always_inline)) inline __m128i reversedPiece(const uint8_t* source,
                                                                             size_t rowBytes,
                                                                             size_t offset) {
    return takePiece(source, pieceStep<PixelBytes>(rowBytes, offset));
}

// Writes bytes first .. first + count - 1 of v (count below 16) to destination.
__attribute__((target("sse2"), always_inline)) inline void storeSomeBytes(uint8_t* destination,
                                                                          __m128i v, size_t first,
                                                                          size_t count) {
    alignas(16) uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), v);
    const uint8_t* from = bytes + first;
    if (count & 8) {
        std::memcpy(destination, from, 8);
        destination += 8;
        from += 8;
    }
    if (count & 4) {
        std::memcpy(destination, from, 4);
        destination += 4;
        from += 4;
    }
    if (count & 2) {
        std::memcpy(destination, from, 2);
        destination += 2;
        from += 2;
    }
    if (count & 1) {
        *destination = *from;
    }
}

template <RowStores Stores>
__attribute__((target("sse2"), always_inline)) inline void storePiece(uint8_t* destination,
                                                                      __m128i v) {
    if constexpr (Stores == RowStores::streaming) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(destination), v);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), v);
    }
}

// Bytes begin .. end - 1 of the reversed row with plain stores; pieces may overlap each other
// but never leave the range. The row holds at least 16 bytes.
template <size_t PixelBytes>
__attribute__((target("ssse3"), always_inline)) inline void reversePlainRange(
    const uint8_t* source, uint8_t* destination, size_t rowBytes, size_t begin, size_t end) {
    if (end - begin >= 16) {
        size_t at = begin;
        for (; at + 16 <= end; at += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + at),
                             reversedPiece<PixelBytes>(source, rowBytes, at));
        }
        if (at < end) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + end - 16),
                             reversedPiece<PixelBytes>(source, rowBytes, end - 16));
        }
    } else if (end > begin) {
        size_t pieceStart = begin + 16 <= rowBytes ? begin : rowBytes - 16;
        storeSomeBytes(destination + begin, reversedPiece<PixelBytes>(source, rowBytes, pieceStart),
                       begin - pieceStart, end - begin);
    }
}

// Bytes begin .. end - 1 of the reversed row, a whole number of aligned 16-byte pieces,
// streamed.
template <size_t PixelBytes>
__attribute__((target("ssse3"), always_inline)) inline void streamPieces(const uint8_t* source,
                                                                         uint8_t* destination,
                                                                         size_t rowBytes,
                                                                         size_t begin, size_t end) {
    for (size_t at = begin; at < end; at += pieceBytes) {
        storePiece<RowStores::streaming>(destination + at,
                                         reversedPiece<PixelBytes>(source, rowBytes, at));
    }
}

// Everything of a row but its 64-byte steps: the streamed pieces beside them, and plainly what
// is left at the two ends.
template <size_t PixelBytes>
__attribute__((target("ssse3"), always_inline)) inline void reverseRaggedEnds(
    const uint8_t* source, uint8_t* destination, size_t rowBytes, const RowInWork& work) {
    StreamedLines steps = work.steps;
    StreamedLines pieces = work.pieces;
    reversePlainRange<PixelBytes>(source, destination, rowBytes, 0, pieces.begin);
    streamPieces<PixelBytes>(source, destination, rowBytes, pieces.begin, steps.begin);
    streamPieces<PixelBytes>(source, destination, rowBytes, steps.end, pieces.end);
    reversePlainRange<PixelBytes>(source, destination, rowBytes, pieces.end, rowBytes);
}

// A row started, its ragged ends written: what is left is its 64-byte steps.
template <size_t PixelBytes, RowStores Stores, PrefetchLevel Level>
__attribute__((target("ssse3"), always_inline)) inline RowInWork startReversedRow(
    const TileRows& tile, size_t row) {
    RowInWork work = startRow(tile, row, Stores);
    prefetchRowEnds<Level>(work.source, work.ahead, tile.rowBytes);
    reverseRaggedEnds<PixelBytes>(work.source, work.destination, tile.rowBytes, work);
    return work;
}

// 16-byte vectors of whole pixels, four to a step.
template <size_t PixelBytes, RowStores Stores, PrefetchLevel Level>
__attribute__((target("ssse3"))) void reverseVectorsSsse3(const TileRows& tile) {
    const __m128i mask =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(reverseMask<PixelBytes>.bytes));
    size_t rowBytes = tile.rowBytes;
    for (size_t row = 0; row < tile.rows; ++row) {
        auto [source, destination, ahead, steps, pieces] =
            startReversedRow<PixelBytes, Stores, Level>(tile, row);
        for (size_t at = steps.begin; at < steps.end; at += cacheLineBytes) {
            const uint8_t* from = source + rowBytes - at - cacheLineBytes;
            prefetchSource<Level>(source, ahead, rowBytes - at - cacheLineBytes);
            for (size_t k = 0; k < 4; ++k) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48 - 16 * k));
                storePiece<Stores>(destination + at + 16 * k, _mm_shuffle_epi8(v, mask));
            }
        }
    }
}

// Pieces at any offset, three to a step of 48 bytes.
template <size_t PixelBytes, RowStores Stores, PrefetchLevel Level>
__attribute__((target("ssse3"))) void reversePiecesSsse3(const TileRows& tile) {
    size_t rowBytes = tile.rowBytes;
    for (size_t row = 0; row < tile.rows; ++row) {
        auto [source, destination, ahead, steps, pieces] =
            startReversedRow<PixelBytes, Stores, Level>(tile, row);
        size_t at = steps.begin;
        if (at + 48 <= steps.end) {
            PieceStep first = pieceStep<PixelBytes>(rowBytes, at);
            PieceStep second = pieceStep<PixelBytes>(rowBytes, at + 16);
            PieceStep third = pieceStep<PixelBytes>(rowBytes, at + 32);
            for (; at + 48 <= steps.end; at += 48) {
                prefetchSource<Level>(source, ahead, third.spanOffset);
                storePiece<Stores>(destination + at, takePiece(source, first));
                storePiece<Stores>(destination + at + 16, takePiece(source, second));
                storePiece<Stores>(destination + at + 32, takePiece(source, third));
                // Unsigned: past the last step these wrap and are not used.
                first.spanOffset -= 48;
                second.spanOffset -= 48;
                third.spanOffset -= 48;
            }
        }
        for (; at < steps.end; at += 16) {
            storePiece<Stores>(destination + at, reversedPiece<PixelBytes>(source, rowBytes, at));
        }
    }
}

// Rows under 16 bytes go pixel by pixel; sizes that divide 16 take whole-pixel vectors where
// the tile's steps start on a pixel; everything else takes pieces. Other sizes have no
// whole-pixel vectors (wholeVectors is null), and none is made for them.
template <size_t PixelBytes, RowStores Stores>
inline void reverseByKind(const TileRows& tile, RowReverser wholeVectors, RowReverser pieces) {
    if (tile.rowBytes < 16) {
        reverseScalar(tile);
    } else if (16 % PixelBytes == 0 && stepsHoldWholePixels(tile, Stores)) {
        wholeVectors(tile);
    } else {
        pieces(tile);
    }
}

template <size_t PixelBytes, RowStores Stores, PrefetchLevel Level>
__attribute__((target("ssse3"))) void reverseRowsSsse3(const TileRows& tile) {
    RowReverser wholeVectors = nullptr;
    if constexpr (16 % PixelBytes == 0) {
        wholeVectors = reverseVectorsSsse3<PixelBytes, Stores, Level>;
    }
    reverseByKind<PixelBytes, Stores>(tile, wholeVectors,
                                      reversePiecesSsse3<PixelBytes, Stores, Level>);
    if (Stores == RowStores::streaming) {
        _mm_sfence();
    }
}

template <RowStores Stores>
__attribute__((target("avx2"), always_inline)) inline void storeVector(uint8_t* destination,
                                                                       __m256i v) {
    if constexpr (Stores == RowStores::streaming) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(destination), v);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination), v);
    }
}

// 32-byte vectors of whole pixels: reversed inside each 16-byte lane, the lanes swapped; two
// to a step.
template <size_t PixelBytes, RowStores Stores, PrefetchLevel Level>
__attribute__((target("avx2"))) void reverseVectorsAvx2(const TileRows& tile) {
    const __m256i mask = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(reverseMask<PixelBytes>.bytes)));
    size_t rowBytes = tile.rowBytes;
    for (size_t row = 0; row < tile.rows; ++row) {
        auto [source, destination, ahead, steps, pieces] =
            startReversedRow<PixelBytes, Stores, Level>(tile, row);
        for (size_t at = steps.begin; at < steps.end; at += cacheLineBytes) {
            const uint8_t* from = source + rowBytes - at - cacheLineBytes;
            prefetchSource<Level>(source, ahead, rowBytes - at - cacheLineBytes);
            __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
            __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
            storeVector<Stores>(destination + at,
                                _mm256_permute4x64_epi64(_mm256_shuffle_epi8(high, mask), 0x4E));
            storeVector<Stores>(destination + at + 32,
                                _mm256_permute4x64_epi64(_mm256_shuffle_epi8(low, mask), 0x4E));
        }
    }
}

// Two pieces in the lanes of a 32-byte vector, from the spans at these offsets from the row's
// start, each with its last 16 bytes lastOffset further on.
__attribute__((target("avx2"), always_inline)) inline __m256i takePair(
    const uint8_t* source, size_t lowSpan, size_t lowLast, size_t highSpan, size_t highLast,
    __m256i fromFirst, __m256i fromLast) {
    const uint8_t* low = source + lowSpan;
    const uint8_t* high = source + highSpan;
    __m256i first = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
    __m256i last = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low + lowLast))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(high + highLast)), 1);
    return _mm256_or_si256(_mm256_shuffle_epi8(first, fromFirst),
                           _mm256_shuffle_epi8(last, fromLast));
}

__attribute__((target("avx2"), always_inline)) inline __m256i lanes(__m128i low, __m128i high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Bytes offset .. offset + 31 of the reversed row, as two pieces.
template <size_t PixelBytes>
__attribute__((target("avx2"), always_inline)) inline __m256i reversedPair(const uint8_t* source,
                                                                           size_t rowBytes,
                                                                           size_t offset) {
    PieceStep low = pieceStep<PixelBytes>(rowBytes, offset);
    PieceStep high = pieceStep<PixelBytes>(rowBytes, offset + 16);
    return takePair(source, low.spanOffset, low.lastOffset, high.spanOffset, high.lastOffset,
                    lanes(low.fromFirst, high.fromFirst), lanes(low.fromLast, high.fromLast));
}

// Pairs of pieces at any offset, three to a step of 96 bytes. The six pieces of a step are
// three kinds, the last three 48 bytes on from the first three, with spans 48 bytes lower;
// each step takes the same shuffles from spans 96 bytes lower than the step before.
template <size_t PixelBytes, RowStores Stores, PrefetchLevel Level>
__attribute__((target("avx2"))) void reversePairsAvx2(const TileRows& tile) {
    size_t rowBytes = tile.rowBytes;
    for (size_t row = 0; row < tile.rows; ++row) {
        auto [source, destination, ahead, steps, pieces] =
            startReversedRow<PixelBytes, Stores, Level>(tile, row);
        size_t at = steps.begin;
        if (at + 96 <= steps.end) {
            PieceStep a = pieceStep<PixelBytes>(rowBytes, at);
            PieceStep b = pieceStep<PixelBytes>(rowBytes, at + 16);
            PieceStep c = pieceStep<PixelBytes>(rowBytes, at + 32);
            __m256i firstAB = lanes(a.fromFirst, b.fromFirst);
            __m256i lastAB = lanes(a.fromLast, b.fromLast);
            __m256i firstCA = lanes(c.fromFirst, a.fromFirst);
            __m256i lastCA = lanes(c.fromLast, a.fromLast);
            __m256i firstBC = lanes(b.fromFirst, c.fromFirst);
            __m256i lastBC = lanes(b.fromLast, c.fromLast);
            // Unsigned: past the last step these wrap and are not used.
            size_t spanA = a.spanOffset;
            size_t spanB = b.spanOffset;
            size_t spanC = c.spanOffset;
            for (; at + 96 <= steps.end; at += 96) {
                prefetchSource<Level>(source, ahead, rowBytes - at - 48);
                prefetchSource<Level>(source, ahead, rowBytes - at - 96);
                storeVector<Stores>(destination + at, takePair(source, spanA, a.lastOffset, spanB,
                                                               b.lastOffset, firstAB, lastAB));
                storeVector<Stores>(destination + at + 32,
                                    takePair(source, spanC, c.lastOffset, spanA - 48, a.lastOffset,
                                             firstCA, lastCA));
                storeVector<Stores>(destination + at + 64,
                                    takePair(source, spanB - 48, b.lastOffset, spanC - 48,
                                             c.lastOffset, firstBC, lastBC));
                spanA -= 96;
                spanB -= 96;
                spanC -= 96;
            }
        }
        for (; at < steps.end; at += 32) {
            prefetchSource<Level>(source, ahead, rowBytes - at - 32);
            storeVector<Stores>(destination + at, reversedPair<PixelBytes>(source, rowBytes, at));
        }
    }
}

// The AVX2 loops end with VZEROUPPER: SSE code after 256-bit code with the upper halves of the
// registers still set runs several times slower on some processors.
template <size_t PixelBytes, RowStores Stores, PrefetchLevel Level>
__attribute__((target("avx2"))) void reverseRowsAvx2(const TileRows& tile) {
    RowReverser wholeVectors = nullptr;
    if constexpr (16 % PixelBytes == 0) {
        wholeVectors = reverseVectorsAvx2<PixelBytes, Stores, Level>;
    }
    reverseByKind<PixelBytes, Stores>(tile, wholeVectors,
                                      reversePairsAvx2<PixelBytes, Stores, Level>);
    _mm256_zeroupper();
    if (Stores == RowStores::streaming) {
        _mm_sfence();
    }
}

// For a 64-byte step of the reversed row starting at a byte offset whose remainder by the pixel
// size is `phase`: the span of source bytes it needs (64 to 72), and for each of its bytes
// where the two-source byte permute finds it: 0 to 63 in the span's first 64 bytes, 64 to 127
// in its last 64.
template <size_t PixelBytes>
struct LineMasks {
    constexpr LineMasks() : fromSpan(), span() {
        for (size_t phase = 0; phase < PixelBytes; ++phase) {
            size_t pixelsAfterFirst = (phase + cacheLineBytes - 1) / PixelBytes;
            span[phase] = (pixelsAfterFirst + 1) * PixelBytes;
            size_t lastStart = span[phase] - cacheLineBytes;
            for (size_t k = 0; k < cacheLineBytes; ++k) {
                size_t from = (pixelsAfterFirst - (phase + k) / PixelBytes) * PixelBytes +
                              (phase + k) % PixelBytes;
                fromSpan[phase][k] = static_cast<uint8_t>(
                    from < cacheLineBytes ? from : cacheLineBytes + from - lastStart);
            }
        }
    }
    uint8_t fromSpan[PixelBytes][cacheLineBytes];
    size_t span[PixelBytes];
};

template <size_t PixelBytes>
constexpr LineMasks<PixelBytes> lineMasks{};

// Every 64-byte step in one byte permute of the two 64-byte ends of its source span, at any
// offset, streamed: the span lies inside the row, so nothing outside it is read. Rows under 16
// bytes go pixel by pixel, as on the other paths.
template <size_t PixelBytes, PrefetchLevel Level>
__attribute__((target("avx512bw,avx512vbmi"))) void reverseStreamedLinesAvx512(
    const TileRows& tile) {
    if (tile.rowBytes < 16) {
        reverseScalar(tile);
        return;
    }
    const LineMasks<PixelBytes>& masks = lineMasks<PixelBytes>;
    size_t rowBytes = tile.rowBytes;
    for (size_t row = 0; row < tile.rows; ++row) {
        auto [source, destination, ahead, steps, pieces] =
            startReversedRow<PixelBytes, RowStores::streaming, Level>(tile, row);
        for (size_t at = steps.begin; at < steps.end; at += cacheLineBytes) {
            size_t phase = at % PixelBytes;
            const uint8_t* span =
                source + rowBytes - ((at + cacheLineBytes - 1) / PixelBytes + 1) * PixelBytes;
            prefetchSource<Level>(source, ahead, rowBytes - at - cacheLineBytes);
            __m512i first = _mm512_loadu_si512(span);
            __m512i last = _mm512_loadu_si512(span + masks.span[phase] - cacheLineBytes);
            __m512i index = _mm512_loadu_si512(masks.fromSpan[phase]);
            _mm512_stream_si512(reinterpret_cast<__m512i*>(destination + at),
                                _mm512_permutex2var_epi8(first, index, last));
        }
    }
    _mm256_zeroupper();
    _mm_sfence();
}

// Each kernel for both prefetch levels, the tile's taken once per tile.
template <size_t PixelBytes, RowStores Stores>
constexpr RowReverser avx2Reverser =
    byPrefetchLevel<reverseRowsAvx2<PixelBytes, Stores, PrefetchLevel::first>,
                    reverseRowsAvx2<PixelBytes, Stores, PrefetchLevel::second>>;
template <size_t PixelBytes, RowStores Stores>
constexpr RowReverser ssse3Reverser =
    byPrefetchLevel<reverseRowsSsse3<PixelBytes, Stores, PrefetchLevel::first>,
                    reverseRowsSsse3<PixelBytes, Stores, PrefetchLevel::second>>;

template <size_t PixelBytes>
RowReverser vectorReverser(RowInstructions limit, RowStores stores) {
    constexpr PrefetchLevel first = PrefetchLevel::first;
    constexpr PrefetchLevel second = PrefetchLevel::second;
    bool streams = stores == RowStores::streaming;
    // AVX-512 takes only streamed rows of pixels whose size does not divide 16, where one permute
    // a line replaces AVX2's lane pairs: 4 to 19 % faster cold. Where pixels divide 16, AVX2's
    // whole vectors were as fast or up to 13 % faster, and from the cache, with plain stores
    // into a copying host's buffers, the permutes ran at half the speed of AVX2's shuffles.
    if constexpr (16 % PixelBytes != 0) {
        if (limit >= RowInstructions::avx512 && streams) {
            return byPrefetchLevel<reverseStreamedLinesAvx512<PixelBytes, first>,
                                   reverseStreamedLinesAvx512<PixelBytes, second>>;
        }
    }
    if (limit >= RowInstructions::avx2) {
        return streams ? avx2Reverser<PixelBytes, RowStores::streaming>
                       : avx2Reverser<PixelBytes, RowStores::plain>;
    }
    if (limit >= RowInstructions::ssse3) {
        return streams ? ssse3Reverser<PixelBytes, RowStores::streaming>
                       : ssse3Reverser<PixelBytes, RowStores::plain>;
    }
    if constexpr (16 % PixelBytes == 0) {
        if (limit >= RowInstructions::sse2) {
            return byPrefetchLevel<reverseRowsSse2<PixelBytes, first>,
                                   reverseRowsSse2<PixelBytes, second>>;
        }
    }
    return reverseScalar;
}

#endif  // VORN_X86

}  // namespace

RowReverser rowReverserFor(size_t pixelBytes, RowInstructions limit, RowStores stores) {
#if VORN_X86
    switch (pixelBytes) {
        case 1:
            return vectorReverser<1>(limit, stores);
        case 2:
            return vectorReverser<2>(limit, stores);
        case 3:
            return vectorReverser<3>(limit, stores);
        case 4:
            return vectorReverser<4>(limit, stores);
        case 6:
            return vectorReverser<6>(limit, stores);
        case 8:
            return vectorReverser<8>(limit, stores);
        default:
            break;
    }
#else
    (void)pixelBytes;
    (void)limit;
    (void)stores;
#endif
    return reverseScalar;
}
