// The kernels on small tiles whose mirrored samples can be read off by eye, with guard bytes
// around both buffers and every spare byte of every row checked untouched; and on tiles large
// enough for streaming stores, against a plain walk of the samples, with both buffers ending
// at a no-access page.
#include <cstring>
#include <random>
#include <vector>

#include "InstructionLevels.h"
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

// Tiles whose rows are long enough for whole cache lines: output rows far apart (rows of a
// larger image) or a compact tile too large to stay in the cache take streaming stores, a
// small compact tile plain ones. Odd strides put rows at every distance from a line.
struct WideCase {
    const char* label;
    int32 height, width, planes, sampleBytes;
    int32 inRowBytes, outRowBytes;
};

const WideCase wideCases[] = {
    {"gray8, rows far apart", 40, 300, 1, 1, 300, 1000},
    {"gray8, odd strides", 40, 300, 1, 1, 301, 1003},
    {"RGB, rows far apart", 33, 257, 3, 1, 771, 2001},
    {"RGBA, rows of a large image", 20, 256, 4, 1, 4096, 16384},
    // Lines that start inside a pixel, on every other row.
    {"RGBA, odd output stride", 20, 256, 4, 1, 1024, 4097},
    {"five planes", 20, 100, 5, 1, 500, 1501},
    {"gray16, odd input stride", 30, 200, 1, 2, 401, 1002},
    {"RGB48, odd input stride", 25, 150, 3, 2, 901, 2006},
    // Output rows stay at their byte offsets: nothing lands in the padding after a row.
    {"gray16, odd output stride", 30, 200, 1, 2, 400, 1001},
    {"compact RGB48 tile, odd strides", 20, 50, 3, 2, 301, 303},
    {"four 16-bit planes, rows far apart", 20, 130, 4, 2, 1040, 4002},
    {"compact RGB tile over a megabyte", 600, 600, 3, 1, 1800, 1800},
    {"compact RGB tile", 64, 256, 3, 1, 768, 768},
};

// Where output sample i of output row r comes from, walked plainly: strides and the last
// row's offset in samples, by truncating division of the byte values.
size_t sourceSampleOf(const WideCase& c, Direction direction, int32 row, int32 sample) {
    bool mirrorsRows = direction != directionHorizontal;
    bool mirrorsColumns = direction != directionVertical;
    int32 stride = c.inRowBytes / c.sampleBytes;
    int32 lastRowStart = (c.height - 1) * c.inRowBytes / c.sampleBytes;
    int32 rowStart = mirrorsRows ? lastRowStart - row * stride : row * stride;
    int32 pixel = sample / c.planes;
    int32 column = mirrorsColumns ? c.width - 1 - pixel : pixel;
    return static_cast<size_t>(rowStart + column * c.planes + sample % c.planes);
}

// Where the output starts: on a 64-byte line, as a host's page-aligned image gives its rows;
// half a line past one, as a 32-bit C runtime's malloc does; or right against the guard page
// at its end, wherever the tile's size leaves it.
struct OutputPlacement {
    const char* name;
    bool againstGuard;
    size_t lineOffset;
};

const OutputPlacement placements[] = {
    {"on a line", false, 0}, {"32 past a line", false, 32}, {"against the guard", true, 0}};

// Bytes to leave between an output of outputBytes bytes and the guard page after it.
size_t bytesAfterFor(size_t outputBytes, const OutputPlacement& placement) {
    return placement.againstGuard ? 0 : (64 - (outputBytes + placement.lineOffset) % 64) % 64;
}

class WideTileTest : public KernelTest {
protected:
    void checkWideTile(const WideCase& c, Direction d, const OutputPlacement& placement);
};

void WideTileTest::checkWideTile(const WideCase& c, Direction d, const OutputPlacement& placement) {
    KernelCase shape{c.label, c.height, c.width, c.planes, c.inRowBytes, c.outRowBytes, d, {}, {}};
    prepare(shape);
    size_t rowSamples = static_cast<size_t>(c.width * c.planes);
    size_t rowBytes = rowSamples * c.sampleBytes;
    // The last input row walked upwards is the first read; it ends at the guard page.
    size_t inputSamples = sourceSampleOf(c, directionVertical, 0, 0) + rowSamples;
    size_t outputBytes = static_cast<size_t>(c.height - 1) * c.outRowBytes + rowBytes;
    hostemu::GuardedBlock input(inputSamples * c.sampleBytes);
    hostemu::GuardedBlock output(outputBytes + bytesAfterFor(outputBytes, placement));
    std::mt19937 random(static_cast<uint32_t>(c.height * 31 + d));
    for (size_t i = 0; i < input.size(); ++i) {
        input.data()[i] = static_cast<uint8_t>(random());
    }
    std::memset(output.data(), fill, output.size());
    std::vector<uint8_t> inputBefore(input.data(), input.data() + input.size());

    (c.sampleBytes == 1 ? mirrorTile8 : mirrorTile16)(input.data(), output.data());

    std::vector<uint8_t> expected(output.size(), fill);
    for (int32 row = 0; row < c.height; ++row) {
        for (size_t i = 0; i < rowSamples; ++i) {
            size_t from = sourceSampleOf(c, d, row, static_cast<int32>(i));
            std::memcpy(&expected[row * c.outRowBytes + i * c.sampleBytes],
                        &inputBefore[from * c.sampleBytes], c.sampleBytes);
        }
    }
    EXPECT_EQ(resultCode, noErr);
    ASSERT_EQ(std::vector<uint8_t>(output.data(), output.data() + output.size()), expected);
    EXPECT_TRUE(output.spareIntact());
    EXPECT_EQ(std::vector<uint8_t>(input.data(), input.data() + input.size()), inputBefore)
        << "the input was written";
}

TEST_F(WideTileTest, MatchThePlainWalkAndTouchOnlyTheirRowsOnEveryPathAndAlignment) {
    for (RowInstructions level : levelsHere()) {
        InstructionCap cap(level);
        for (const WideCase& c : wideCases) {
            for (const OutputPlacement& placement : placements) {
                for (Direction d : {directionHorizontal, directionVertical, directionBoth}) {
                    SCOPED_TRACE(testing::Message()
                                 << c.label << ", " << nameOf(level) << ", direction " << d
                                 << ", output " << placement.name);
                    checkWideTile(c, d, placement);
                }
            }
        }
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
