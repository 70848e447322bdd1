// Reversing a row is a byte shuffle. Sizes that divide 16 load 16 or 32 bytes from the far end
// of the source row, reverse the whole pixels inside them and store them at the near end of
// the destination row. Other sizes, and rows written with streaming stores, are built in
// 16-byte pieces at any byte offset, each from the at most 24 source bytes it needs. Every load
// and store lies inside the row; what is left at the end goes pixel by pixel. The choice of
// path is made from the processor's features on every call: nothing is kept between calls.
#include "RowMirror.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define VORN_X86 1
#endif

namespace {

// Pixel by pixel, any size; also finishes what the vector paths leave over.
void reverseScalar(const uint8_t* source, uint8_t* destination, size_t pixels, size_t pixelBytes) {
    const uint8_t* from = source + pixels * pixelBytes;
    for (size_t pixel = 0; pixel < pixels; ++pixel) {
        from -= pixelBytes;
        std::memcpy(destination, from, pixelBytes);
        destination += pixelBytes;
    }
}

#if VORN_X86

// What a vector path leaves over: the first pixels of the source row, for the last bytes of
// the destination row.
inline void finishRow(const uint8_t* source, uint8_t* destination, size_t rowBytes, size_t done,
                      size_t pixelBytes) {
    if (done < rowBytes) {
        reverseScalar(source, destination + done, (rowBytes - done) / pixelBytes, pixelBytes);
    }
}

// SSE2 has only fixed shuffles of 16-bit and 32-bit units: enough for 1, 2, 4 and 8 bytes.
template <size_t PixelBytes>
__attribute__((target("sse2"))) __m128i reverseSse2(__m128i v) {
    if (PixelBytes == 1) {
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    }
    if (PixelBytes <= 2) {
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B);
        return _mm_shuffle_epi32(v, 0x4E);
    }
    return _mm_shuffle_epi32(v, PixelBytes == 4 ? 0x1B : 0x4E);
}

template <size_t PixelBytes>
__attribute__((target("sse2"))) void reverseRowSse2(const uint8_t* source, uint8_t* destination,
                                                    size_t pixels, size_t pixelBytes) {
    size_t rowBytes = pixels * pixelBytes;
    size_t done = 0;
    for (; done + 16 <= rowBytes; done += 16) {
        __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + rowBytes - done - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + done),
                         reverseSse2<PixelBytes>(v));
    }
    finishRow(source, destination, rowBytes, done, pixelBytes);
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

template <size_t PixelBytes>
__attribute__((target("ssse3"))) void reverseRowSsse3(const uint8_t* source, uint8_t* destination,
                                                      size_t pixels, size_t pixelBytes) {
    const __m128i mask =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(reverseMask<PixelBytes>.bytes));
    size_t rowBytes = pixels * pixelBytes;
    size_t done = 0;
    for (; done + 16 <= rowBytes; done += 16) {
        __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + rowBytes - done - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + done), _mm_shuffle_epi8(v, mask));
    }
    finishRow(source, destination, rowBytes, done, pixelBytes);
}

// 32 bytes at once: reverse inside each 16-byte lane, swap the lanes.
template <size_t PixelBytes>
__attribute__((target("avx2"))) void reverseRowAvx2(const uint8_t* source, uint8_t* destination,
                                                    size_t pixels, size_t pixelBytes) {
    const __m128i laneMask =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(reverseMask<PixelBytes>.bytes));
    const __m256i mask = _mm256_broadcastsi128_si256(laneMask);
    size_t rowBytes = pixels * pixelBytes;
    size_t done = 0;
    for (; done + 32 <= rowBytes; done += 32) {
        __m256i v =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + rowBytes - done - 32));
        v = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, mask), 0x4E);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + done), v);
    }
    if (done + 16 <= rowBytes) {
        __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + rowBytes - done - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + done),
                         _mm_shuffle_epi8(v, laneMask));
        done += 16;
    }
    finishRow(source, destination, rowBytes, done, pixelBytes);
}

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

// Bytes offset .. offset + 15 of the reversed row; offset + 16 must not pass the row's end.
template <size_t PixelBytes>
__attribute__((target("ssse3"))) inline __m128i reversedPiece(const uint8_t* source,
                                                              size_t rowBytes, size_t offset) {
    const PieceMasks<PixelBytes>& masks = pieceMasks<PixelBytes>;
    size_t phase = offset % PixelBytes;
    size_t lastPixel = (offset + 15) / PixelBytes;
    const uint8_t* span = source + rowBytes - (lastPixel + 1) * PixelBytes;
    __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(span));
    __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(span + masks.span[phase] - 16));
    __m128i fromFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks.fromFirst[phase]));
    __m128i fromLast = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks.fromLast[phase]));
    return _mm_or_si128(_mm_shuffle_epi8(first, fromFirst), _mm_shuffle_epi8(last, fromLast));
}

// Writes bytes first .. first + count - 1 of v (count below 16) to destination.
__attribute__((target("sse2"))) inline void storeSomeBytes(uint8_t* destination, __m128i v,
                                                           size_t first, size_t count) {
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
__attribute__((target("sse2"))) inline void storePiece(uint8_t* destination, __m128i v) {
    if constexpr (Stores == RowStores::streaming) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(destination), v);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), v);
    }
}

// One of three pieces 16 bytes apart: where its source span starts, counted from the row's
// start, and its two shuffles. 48 bytes are a whole number of pixels of every vector size, so
// the next three pieces take the same shuffles from spans 48 bytes lower.
struct PieceStep {
    size_t spanOffset;
    size_t lastOffset;  // of the span's last 16 bytes, from its start
    __m128i fromFirst;
    __m128i fromLast;
};

template <size_t PixelBytes>
__attribute__((target("ssse3"))) inline PieceStep pieceStep(size_t rowBytes, size_t offset) {
    const PieceMasks<PixelBytes>& masks = pieceMasks<PixelBytes>;
    size_t phase = offset % PixelBytes;
    return {rowBytes - ((offset + 15) / PixelBytes + 1) * PixelBytes, masks.span[phase] - 16,
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks.fromFirst[phase])),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks.fromLast[phase]))};
}

__attribute__((target("ssse3"))) inline __m128i takePiece(const uint8_t* source,
                                                          const PieceStep& step) {
    const uint8_t* span = source + step.spanOffset;
    __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(span));
    __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(span + step.lastOffset));
    return _mm_or_si128(_mm_shuffle_epi8(first, step.fromFirst),
                        _mm_shuffle_epi8(last, step.fromLast));
}

// Pieces at begin, begin + 16, ... as long as they end by `end`; returns where they stopped.
template <size_t PixelBytes, RowStores Stores>
__attribute__((target("ssse3"))) size_t reverseWholePieces(const uint8_t* source,
                                                           uint8_t* destination, size_t rowBytes,
                                                           size_t begin, size_t end) {
    size_t at = begin;
    if (at + 48 <= end) {
        PieceStep first = pieceStep<PixelBytes>(rowBytes, at);
        PieceStep second = pieceStep<PixelBytes>(rowBytes, at + 16);
        PieceStep third = pieceStep<PixelBytes>(rowBytes, at + 32);
        for (; at + 48 <= end; at += 48) {
            storePiece<Stores>(destination + at, takePiece(source, first));
            storePiece<Stores>(destination + at + 16, takePiece(source, second));
            storePiece<Stores>(destination + at + 32, takePiece(source, third));
            // Unsigned: past the last piece these wrap and are not used.
            first.spanOffset -= 48;
            second.spanOffset -= 48;
            third.spanOffset -= 48;
        }
    }
    for (; at + 16 <= end; at += 16) {
        storePiece<Stores>(destination + at, reversedPiece<PixelBytes>(source, rowBytes, at));
    }
    return at;
}

// Bytes begin .. end - 1 of the reversed row with plain stores; pieces may overlap each other
// but never leave the range. The row holds at least 16 bytes.
template <size_t PixelBytes>
__attribute__((target("ssse3"))) void reversePlainRange(const uint8_t* source, uint8_t* destination,
                                                        size_t rowBytes, size_t begin, size_t end) {
    if (end - begin >= 16) {
        size_t done = reverseWholePieces<PixelBytes, RowStores::plain>(source, destination,
                                                                       rowBytes, begin, end);
        if (done < end) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + end - 16),
                             reversedPiece<PixelBytes>(source, rowBytes, end - 16));
        }
    } else if (end > begin) {
        size_t pieceStart = begin + 16 <= rowBytes ? begin : rowBytes - 16;
        storeSomeBytes(destination + begin, reversedPiece<PixelBytes>(source, rowBytes, pieceStart),
                       begin - pieceStart, end - begin);
    }
}

// Any pixel size with a vector path, plain or streaming; rows under 16 bytes go pixel by pixel.
template <size_t PixelBytes, RowStores Stores>
__attribute__((target("ssse3"))) void reverseRowInPieces(const uint8_t* source,
                                                         uint8_t* destination, size_t pixels,
                                                         size_t pixelBytes) {
    size_t rowBytes = pixels * PixelBytes;
    if (rowBytes < 16) {
        reverseScalar(source, destination, pixels, pixelBytes);
        return;
    }
    StreamedLines lines =
        Stores == RowStores::streaming ? streamedLines(destination, rowBytes) : StreamedLines{0, 0};
    if (lines.begin == lines.end) {
        reversePlainRange<PixelBytes>(source, destination, rowBytes, 0, rowBytes);
        return;
    }
    reversePlainRange<PixelBytes>(source, destination, rowBytes, 0, lines.begin);
    reverseWholePieces<PixelBytes, RowStores::streaming>(source, destination, rowBytes, lines.begin,
                                                         lines.end);
    reversePlainRange<PixelBytes>(source, destination, rowBytes, lines.end, rowBytes);
}

// Sizes that divide 16 have every plain path; the others, and streaming, take the pieces.
template <size_t PixelBytes>
RowReverser vectorReverser(RowInstructions limit, RowStores stores) {
    if (limit >= RowInstructions::ssse3 && stores == RowStores::streaming) {
        return reverseRowInPieces<PixelBytes, RowStores::streaming>;
    }
    if constexpr (16 % PixelBytes == 0) {
        if (limit >= RowInstructions::avx2) {
            return reverseRowAvx2<PixelBytes>;
        }
        if (limit >= RowInstructions::ssse3) {
            return reverseRowSsse3<PixelBytes>;
        }
        if (limit >= RowInstructions::sse2) {
            return reverseRowSse2<PixelBytes>;
        }
    } else if (limit >= RowInstructions::ssse3) {
        return reverseRowInPieces<PixelBytes, RowStores::plain>;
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
