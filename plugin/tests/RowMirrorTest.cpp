// Every row reverser this processor can run, against the plain pixel-by-pixel reversal, for
// rows of every length up to a few vectors, so that each tail length is met. Both rows end at
// a no-access page and the bytes before them are checked, so no path reads or writes outside.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "hostemu/GuardedBlock.h"
#include "plugin/RowMirror.h"

namespace {

const char* nameOf(RowInstructions instructions) {
    switch (instructions) {
        case RowInstructions::scalar:
            return "scalar";
        case RowInstructions::sse2:
            return "SSE2";
        case RowInstructions::ssse3:
            return "SSSE3";
        case RowInstructions::avx2:
            return "AVX2";
    }
    return "?";
}

TEST(RowMirrorTest, EveryPathMatchesThePlainReversal) {
    std::mt19937 random(77);
    const RowInstructions levels[] = {RowInstructions::scalar, RowInstructions::sse2,
                                      RowInstructions::ssse3, RowInstructions::avx2};
    for (RowInstructions level : levels) {
        if (level > availableRowInstructions()) {
            continue;
        }
        for (size_t pixelBytes : {1, 2, 3, 4, 5, 6, 8, 12}) {
            RowReverser reverse = rowReverserFor(pixelBytes, level);
            for (size_t pixels = 0; pixels <= 100; ++pixels) {
                size_t bytes = pixels * pixelBytes;
                hostemu::GuardedBlock source(bytes);
                hostemu::GuardedBlock destination(bytes);
                for (size_t i = 0; i < bytes; ++i) {
                    source.data()[i] = static_cast<uint8_t>(random());
                }
                std::memset(destination.data(), 0xA5, bytes);
                std::vector<uint8_t> sourceBefore(source.data(), source.data() + bytes);

                reverse(source.data(), destination.data(), pixels, pixelBytes);

                std::vector<uint8_t> expected(bytes);
                for (size_t x = 0; x < pixels; ++x) {
                    std::memcpy(&expected[x * pixelBytes],
                                &sourceBefore[(pixels - 1 - x) * pixelBytes], pixelBytes);
                }
                ASSERT_EQ(std::vector<uint8_t>(destination.data(), destination.data() + bytes),
                          expected)
                    << nameOf(level) << ", " << pixelBytes << "-byte pixels, " << pixels;
                ASSERT_EQ(std::vector<uint8_t>(source.data(), source.data() + bytes), sourceBefore);
                ASSERT_TRUE(destination.leadIntact()) << nameOf(level) << " wrote before the row";
            }
        }
    }
}

TEST(RowMirrorTest, TheFastestPathIsChosenForCommonPixelSizes) {
    if (availableRowInstructions() >= RowInstructions::ssse3) {
        for (size_t pixelBytes : {1, 2, 3, 4, 6, 8}) {
            EXPECT_NE(rowReverserFor(pixelBytes),
                      rowReverserFor(pixelBytes, RowInstructions::scalar))
                << pixelBytes;
        }
    }
    EXPECT_EQ(rowReverserFor(5), rowReverserFor(5, RowInstructions::scalar));
}

}  // namespace
