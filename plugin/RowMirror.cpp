// Reversing a row is a byte shuffle: the vector paths load 16 or 32 bytes from the far end of
// the source row, reverse the whole pixels inside them, and store them at the near end of the
// destination row. Pixel sizes that do not divide 16 use the largest whole number of pixels
// that fits (five 3-byte pixels in 15 bytes), and the next store overwrites the spare bytes;
// every load and store lies inside the row, and whatever is left at the end goes pixel by
// pixel. The choice of path is made from the processor's features on every call: nothing is
// kept between calls.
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

// Pixels of PixelBytes bytes that fit whole in one 16-byte vector, and the bytes they fill.
template <size_t PixelBytes>
constexpr size_t groupBytes = 16 / PixelBytes* PixelBytes;

// What a vector path leaves over: the first pixels of the source row, for the last bytes of
// the destination row.
inline void finishRow(const uint8_t* source, uint8_t* destination, size_t rowBytes, size_t done,
                      size_t pixelBytes) {
    reverseScalar(source, destination + done, (rowBytes - done) / pixelBytes, pixelBytes);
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

// The byte shuffle that reverses the whole pixels at the top of a 16-byte vector into its
// low bytes.
template <size_t PixelBytes>
struct ReverseMask {
    constexpr ReverseMask() : bytes() {
        constexpr size_t group = groupBytes<PixelBytes>;
        for (size_t k = 0; k < 16; ++k) {
            bytes[k] =
                k < group
                    ? static_cast<int8_t>(16 - group +
                                          (group / PixelBytes - 1 - k / PixelBytes) * PixelBytes +
                                          k % PixelBytes)
                    : static_cast<int8_t>(0x80);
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
    // Each store reaches past its group into the next one, which the next store rewrites.
    for (; done + 16 <= rowBytes; done += groupBytes<PixelBytes>) {
        __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + rowBytes - done - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + done), _mm_shuffle_epi8(v, mask));
    }
    finishRow(source, destination, rowBytes, done, pixelBytes);
}

// 32 bytes at once for sizes that divide 16: reverse inside each 16-byte lane, swap the lanes.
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
    reverseRowSsse3<PixelBytes>(source, destination + done, (rowBytes - done) / pixelBytes,
                                pixelBytes);
}

#endif  // VORN_X86

}  // namespace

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
namespace {

// Sizes that divide 16 have every path; the others have the general shuffle of SSSE3.
template <size_t PixelBytes>
RowReverser vectorReverser(RowInstructions limit) {
    if constexpr (16 % PixelBytes == 0) {
        if (limit >= RowInstructions::avx2) {
            return reverseRowAvx2<PixelBytes>;
        }
    }
    if (limit >= RowInstructions::ssse3) {
        return reverseRowSsse3<PixelBytes>;
    }
    if constexpr (16 % PixelBytes == 0) {
        if (limit >= RowInstructions::sse2) {
            return reverseRowSse2<PixelBytes>;
        }
    }
    return reverseScalar;
}

}  // namespace
#endif

RowReverser rowReverserFor(size_t pixelBytes, RowInstructions limit) {
#if VORN_X86
    switch (pixelBytes) {
        case 1:
            return vectorReverser<1>(limit);
        case 2:
            return vectorReverser<2>(limit);
        case 3:
            return vectorReverser<3>(limit);
        case 4:
            return vectorReverser<4>(limit);
        case 6:
            return vectorReverser<6>(limit);
        case 8:
            return vectorReverser<8>(limit);
        default:
            break;
    }
#else
    (void)pixelBytes;
    (void)limit;
#endif
    return reverseScalar;
}
