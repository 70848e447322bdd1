// The kernels on small tiles whose mirrored samples can be read off by eye, with guard bytes
// around both buffers and every spare byte of every row checked untouched.
#include <cstring>
#include <vector>

#include "TestHost.h"
#include "hostemu/GuardedBlock.h"
#include "plugin/MirrorKernels.h"
#include "plugin/ModuleState.h"

namespace {

constexpr int guardSamples = 16;
constexpr int fill = 0xEE;  // every byte the kernel must not write holds this

struct KernelCase {
    const char* label;
    int32 height, width, planes;
    int32 inRowBytes, outRowBytes;
    Direction direction;
    std::vector<int> input;     // the input buffer, row padding included
    std::vector<int> expected;  // the output samples, row by row, without padding
};

// Sets up the record and state a kernel reads, the way the Start pass leaves them.
class KernelTest : public ModuleTest {
protected:
    void prepare(const KernelCase& c) {
        std::memset(&record, 0, sizeof record);
        record.outRect =
            Rect{10, 20, static_cast<int16>(10 + c.height), static_cast<int16>(20 + c.width)};
        record.planes = static_cast<int16>(c.planes);
        record.inRowBytes = c.inRowBytes;
        record.outRowBytes = c.outRowBytes;
        direction = c.direction;
        currentRecord = &record;
        directionRef = &direction;
        resultCode = noErr;
    }

    template <typename Sample>
    void check(const KernelCase& c, void (*kernel)(const void*, void*)) {
        prepare(c);
        const int sampleBytes = sizeof(Sample);
        const int outSamples = c.height * c.outRowBytes / sampleBytes;
        std::vector<Sample> input(guardSamples * 2 + c.input.size(), Sample(fill * 0x0101));
        std::vector<Sample> output(guardSamples * 2 + outSamples, Sample(fill * 0x0101));
        for (size_t i = 0; i < c.input.size(); ++i) {
            input[guardSamples + i] = static_cast<Sample>(c.input[i]);
        }
        std::vector<Sample> inputBefore = input;

        kernel(input.data() + guardSamples, output.data() + guardSamples);

        EXPECT_EQ(resultCode, noErr) << c.label;
        EXPECT_EQ(input, inputBefore) << c.label << ": the input was written";
        std::vector<Sample> expectedOutput(output.size(), Sample(fill * 0x0101));
        const int rowSamples = c.width * c.planes;
        const int outStride = c.outRowBytes / sampleBytes;
        for (int32 row = 0; row < c.height; ++row) {
            for (int i = 0; i < rowSamples; ++i) {
                expectedOutput[guardSamples + row * outStride + i] =
                    static_cast<Sample>(c.expected[row * rowSamples + i]);
            }
        }
        EXPECT_EQ(output, expectedOutput) << c.label;
    }

    FilterRecord record;
    Direction direction = 0;
};

const KernelCase cases8[] = {
    {"2x3 gray, left-right", 2, 3, 1, 3, 3, 1, {11, 12, 13, 21, 22, 23}, {13, 12, 11, 23, 22, 21}},
    {"2x3 gray, top-bottom", 2, 3, 1, 3, 3, 2, {11, 12, 13, 21, 22, 23}, {21, 22, 23, 11, 12, 13}},
    {"2x3 gray, both", 2, 3, 1, 3, 3, 3, {11, 12, 13, 21, 22, 23}, {23, 22, 21, 13, 12, 11}},
    {"2x3 gray padded, left-right",
     2,
     3,
     1,
     4,
     5,
     1,
     {11, 12, 13, 99, 21, 22, 23, 99},
     {13, 12, 11, 23, 22, 21}},
    {"2x3 gray padded, top-bottom",
     2,
     3,
     1,
     4,
     5,
     2,
     {11, 12, 13, 99, 21, 22, 23, 99},
     {21, 22, 23, 11, 12, 13}},
    {"2x3 gray padded, both",
     2,
     3,
     1,
     4,
     5,
     3,
     {11, 12, 13, 99, 21, 22, 23, 99},
     {23, 22, 21, 13, 12, 11}},
    {"2x2 RGB, left-right",
     2,
     2,
     3,
     6,
     8,
     1,
     {11, 12, 13, 21, 22, 23, 71, 72, 73, 81, 82, 83},
     {21, 22, 23, 11, 12, 13, 81, 82, 83, 71, 72, 73}},
    {"2x2 RGB, top-bottom",
     2,
     2,
     3,
     6,
     8,
     2,
     {11, 12, 13, 21, 22, 23, 71, 72, 73, 81, 82, 83},
     {71, 72, 73, 81, 82, 83, 11, 12, 13, 21, 22, 23}},
    {"2x2 RGB, both",
     2,
     2,
     3,
     6,
     8,
     3,
     {11, 12, 13, 21, 22, 23, 71, 72, 73, 81, 82, 83},
     {81, 82, 83, 71, 72, 73, 21, 22, 23, 11, 12, 13}},
    {"one row, top-bottom", 1, 4, 1, 4, 4, 2, {1, 2, 3, 4}, {1, 2, 3, 4}},
    {"one column, left-right", 3, 1, 2, 2, 2, 1, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
    {"one pixel, both", 1, 1, 4, 4, 4, 3, {9, 8, 7, 6}, {9, 8, 7, 6}},
};

TEST_F(KernelTest, EightBitTilesMirrorPixelsAndKeepSampleOrder) {
    for (const KernelCase& c : cases8) {
        check<uint8_t>(c, mirrorTile8);
    }
}

TEST_F(KernelTest, NegativeRowStridesWalkUpwards) {
    // A host may hand out bottom-up buffers: row r then starts r strides before the first.
    uint8_t input[] = {21, 22, 11, 12};  // row 0 at index 2, row 1 at index 0
    uint8_t output[] = {0, 0, 0, 0};
    KernelCase c{"negative strides", 2, 2, 1, -2, -2, 3, {}, {}};
    prepare(c);
    mirrorTile8(input + 2, output + 2);
    // Output row 0 (index 2) takes input row 1 reversed; output row 1 (index 0) input row 0.
    EXPECT_EQ(std::vector<uint8_t>(output, output + 4), (std::vector<uint8_t>{12, 11, 22, 21}));
}

const KernelCase cases16[] = {
    {"2x2 gray16, left-right", 2, 2, 1, 6, 4, 1, {310, 320, 9, 410, 420, 9}, {320, 310, 420, 410}},
    {"2x2 gray16, top-bottom", 2, 2, 1, 6, 4, 2, {310, 320, 9, 410, 420, 9}, {410, 420, 310, 320}},
    {"2x2 gray16, both", 2, 2, 1, 6, 4, 3, {310, 320, 9, 410, 420, 9}, {420, 410, 320, 310}},
    {"1x2 RGB48, left-right",
     1,
     2,
     3,
     12,
     12,
     1,
     {0x0102, 0x0304, 0x0506, 0xA1B2, 0xC3D4, 0xE5F6},
     {0xA1B2, 0xC3D4, 0xE5F6, 0x0102, 0x0304, 0x0506}},
};

TEST_F(KernelTest, SixteenBitTilesMoveEachSampleWhole) {
    for (const KernelCase& c : cases16) {
        check<uint16_t>(c, mirrorTile16);
    }
}

TEST_F(KernelTest, OddInputStrideOfSixteenBitTilesKeepsItsWalk) {
    // inRowBytes 7: rows advance by 3 samples, and the last row starts at 14 / 2 = 7.
    std::vector<int> samples;
    for (int i = 0; i < 9; ++i) {
        samples.push_back(100 + i);
    }
    const KernelCase oddCases[] = {
        {"odd stride, left-right", 3, 2, 1, 7, 4, 1, samples, {101, 100, 104, 103, 107, 106}},
        {"odd stride, top-bottom", 3, 2, 1, 7, 4, 2, samples, {107, 108, 104, 105, 101, 102}},
        {"odd stride, both", 3, 2, 1, 7, 4, 3, samples, {108, 107, 105, 104, 102, 101}},
    };
    for (const KernelCase& c : oddCases) {
        check<uint16_t>(c, mirrorTile16);
    }
}

TEST_F(KernelTest, EmptyTilesTouchNothing) {
    // Both buffers point at a guard page: one access faults.
    hostemu::GuardedBlock noBytes(0);
    const struct {
        int32 height, width, planes;
    } shapes[] = {{0, 4, 1}, {4, 0, 1}, {4, 4, 0}, {-1, 4, 1}, {4, -3, 1}, {4, 4, -2}};
    for (const auto& shape : shapes) {
        for (Direction d : {directionHorizontal, directionVertical, directionBoth}) {
            KernelCase c{"empty", shape.height, shape.width, shape.planes, 8, 8, d, {}, {}};
            prepare(c);
            resultCode = -77;
            mirrorTile8(noBytes.data(), noBytes.data());
            mirrorTile16(noBytes.data(), noBytes.data());
            EXPECT_EQ(resultCode, -77);
        }
    }
}

TEST_F(KernelTest, InvalidDirectionReportsOneAndReadsNothing) {
    hostemu::GuardedBlock noBytes(0);
    for (Direction d : {0, 4, -1}) {
        KernelCase c{"invalid", 2, 2, 1, 2, 2, d, {}, {}};
        prepare(c);
        mirrorTile8(noBytes.data(), noBytes.data());
        EXPECT_EQ(resultCode, 1) << "direction " << d;
        prepare(c);
        mirrorTile16(noBytes.data(), noBytes.data());
        EXPECT_EQ(resultCode, 1) << "direction " << d;
    }
}

}  // namespace
