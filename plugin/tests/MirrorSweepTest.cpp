// Whole runs on random images, filter rectangles, tile suggestions and row paddings, from a
// fixed seed, each compared with the plain whole-image mirror. Every tile buffer ends at a
// guard page, and every padding byte of images and buffers is checked untouched. A second
// sweep pads the output rows widely, so that tiles take streaming stores. Every other run
// hands the host an output image full of noise, which it replaces outside the filter
// rectangle only: those runs show that the module writes every pixel inside it.
#include <memory>
#include <random>
#include <sstream>

#include "InstructionLevels.h"
#include "TestHost.h"
#include "testsupport/ReferenceMirror.h"

namespace {

using hostemu::HostEvent;

struct SweepRun {
    int32_t width, height, planes, bytesPerSample, imagePadding;
    int32_t firstRowOffset;  // of the images' rows from a 64-byte line
    hostemu::HostConfig config;
    Direction direction;

    std::string describe() const {
        std::ostringstream text;
        const Rect& f = config.filterRect;
        text << width << "x" << height << " planes " << planes << " bytes " << bytesPerSample
             << " mode " << config.imageMode << " filter (" << f.top << ", " << f.left << ", "
             << f.bottom << ", " << f.right << ") tile " << config.outTileHeight << "x"
             << config.outTileWidth << " padding " << imagePadding << "/" << config.inRowPadding
             << "/" << config.outRowPadding << " first row at " << firstRowOffset << " direction "
             << direction << (config.zeroCopy ? " zero-copy" : "");
        return text.str();
    }
};

SweepRun randomRun(std::mt19937& random) {
    auto between = [&random](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    SweepRun run;
    const int16 modes[] = {plugInModeGrayScale, plugInModeRGBColor, plugInModeGray16,
                           plugInModeRGB48};
    run.config.imageMode = modes[between(0, 3)];
    run.bytesPerSample = run.config.imageMode >= plugInModeGray16 ? 2 : 1;
    run.planes = between(1, 4);
    run.width = between(1, 300);
    run.height = between(1, 200);
    // Strides stay whole samples, as hosts give them.
    run.imagePadding = between(0, 3) * run.bytesPerSample;
    const int32_t lineOffsets[] = {0, 32, between(1, 63)};
    run.firstRowOffset = lineOffsets[between(0, 2)];
    run.config.inRowPadding = between(0, 5) * run.bytesPerSample;
    run.config.outRowPadding = between(0, 5) * run.bytesPerSample;
    int16 top = static_cast<int16>(between(0, run.height - 1));
    int16 left = static_cast<int16>(between(0, run.width - 1));
    run.config.filterRect = {top, left, static_cast<int16>(between(top + 1, run.height)),
                             static_cast<int16>(between(left + 1, run.width))};
    switch (between(0, 3)) {
        case 0:  // no suggestion
            break;
        case 1:  // one side only: ignored
            run.config.outTileHeight = static_cast<int16>(between(1, 64));
            break;
        default:
            run.config.outTileHeight = static_cast<int16>(between(1, 80));
            run.config.outTileWidth = static_cast<int16>(between(1, 80));
            break;
    }
    run.config.zeroCopy = between(0, 9) == 0;
    run.config.hostWindow = testHostWindow();
    run.direction = between(directionHorizontal, directionBoth);
    return run;
}

// Wider rows and output rows up to a few kilobytes apart, through copied tile buffers.
SweepRun randomWideRun(std::mt19937& random) {
    auto between = [&random](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    SweepRun run = randomRun(random);
    run.width = between(16, 700);
    run.height = between(1, 90);
    run.config.filterRect = {0, 0, static_cast<int16>(run.height), static_cast<int16>(run.width)};
    run.config.outTileHeight = static_cast<int16>(between(1, 300));
    run.config.outTileWidth = static_cast<int16>(between(1, 300));
    run.config.inRowPadding = between(0, 300) * run.bytesPerSample;
    run.config.outRowPadding = between(0, 1500) * run.bytesPerSample;
    run.config.zeroCopy = false;
    return run;
}

class MirrorSweepTest : public ModuleTest {
protected:
    void runSweep(uint32_t seed, int runs, SweepRun (*makeRun)(std::mt19937&));
    // The same runs on every instruction set this processor has.
    void runSweepOnEveryPath(uint32_t seed, int runs, SweepRun (*makeRun)(std::mt19937&)) {
        for (RowInstructions level : levelsHere()) {
            SCOPED_TRACE(nameOf(level));
            InstructionCap cap(level);
            runSweep(seed, runs, makeRun);
        }
    }
};

TEST_F(MirrorSweepTest, RandomRunsMatchTheReferenceMirror) {
    runSweepOnEveryPath(20261218, 400, randomRun);
}

TEST_F(MirrorSweepTest, RandomRunsWithRowsFarApartMatchTheReferenceMirror) {
    runSweepOnEveryPath(20261219, 150, randomWideRun);
}

void MirrorSweepTest::runSweep(uint32_t seed, int runs, SweepRun (*makeRun)(std::mt19937&)) {
    std::mt19937 random(seed);
    for (int i = 0; i < runs; ++i) {
        SweepRun run = makeRun(random);
        SCOPED_TRACE(run.describe());
        hostemu::Image image(run.width, run.height, run.planes, run.bytesPerSample,
                             run.imagePadding, run.firstRowOffset);
        image.fillRandom(static_cast<uint32_t>(i));
        std::unique_ptr<hostemu::Host> owner;
        if (i % 2 == 0) {
            owner = std::make_unique<hostemu::Host>(image, run.config, ENTRYPOINT);
        } else {
            hostemu::Image noise(run.width, run.height, run.planes, run.bytesPerSample,
                                 run.imagePadding, run.firstRowOffset);
            noise.fillRandom(~static_cast<uint32_t>(i));
            owner = std::make_unique<hostemu::Host>(image, noise, run.config, ENTRYPOINT);
        }
        hostemu::Host& host = *owner;

        ASSERT_EQ(runWithDialog(host, run.direction), noErr);

        ASSERT_TRUE(host.faults().empty()) << host.faults().front();
        ASSERT_TRUE(host.destination().samePixels(
            testsupport::referenceMirror(image, run.config.filterRect, run.direction)));
        ASSERT_TRUE(host.destination().paddingIntact());
        EXPECT_EQ(host.lockCount(), 0);
        std::vector<HostEvent> progress = eventsOf(host, HostEvent::progress);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().done, progress.back().total);
        EXPECT_EQ(static_cast<size_t>(progress.back().total), progress.size());
    }
}

// Zero-copy tiles of one image whose rows are moved between a 64-byte line and every other
// distance from one, as the benchmark times them: each placement is mirrored from where its
// rows now lie, on every instruction set. Rows longer than a few lines take streaming stores.
TEST_F(MirrorSweepTest, ZeroCopyRowsMovedWithinTheirMemoryMatchTheReferenceMirror) {
    const struct {
        int32_t width, planes, bytesPerSample;
    } shapes[] = {{300, 1, 1}, {300, 3, 1}, {150, 1, 2}, {100, 3, 2}, {64, 4, 2}};
    for (const auto& shape : shapes) {
        hostemu::Image image(shape.width, 40, shape.planes, shape.bytesPerSample, 0, 63);
        image.fillRandom(7);
        hostemu::HostConfig config = configWith(Rect{0, 0, 40, static_cast<int16>(shape.width)});
        config.zeroCopy = true;
        config.outTileHeight = 16;
        config.outTileWidth = 128;
        hostemu::Host host(image, config, ENTRYPOINT);
        EXPECT_FALSE(host.placeImageRows(64)) << "rows moved past the memory they were made in";
        for (RowInstructions level : levelsHere()) {
            InstructionCap cap(level);
            for (int32_t lineOffset : {0, 16, 32, 48, 63, 5}) {
                SCOPED_TRACE(testing::Message()
                             << shape.width << "x40, " << shape.planes << "x"
                             << shape.bytesPerSample << " bytes, " << nameOf(level) << ", rows "
                             << lineOffset << " past a line");
                ASSERT_TRUE(host.placeImageRows(lineOffset));
                hostemu::Image before = host.source();
                for (Direction direction :
                     {directionHorizontal, directionVertical, directionBoth}) {
                    ASSERT_EQ(runWithDialog(host, direction), noErr);
                    ASSERT_TRUE(host.destination().samePixels(
                        testsupport::referenceMirror(before, config.filterRect, direction)));
                    ASSERT_TRUE(host.source().samePixels(before)) << "the source was written";
                }
            }
        }
    }
}

TEST_F(MirrorSweepTest, AnOutputImageLaidOutOtherwiseIsAFaultAndTheSourceIsCopied) {
    hostemu::Image image(40, 30, 3, 1);
    image.fillRandom(5);
    Rect filter = {2, 3, 20, 30};
    hostemu::Host host(image, hostemu::Image(40, 30, 3, 1, 2), configWith(filter), ENTRYPOINT);

    ASSERT_EQ(runWithDialog(host, directionVertical), noErr);

    EXPECT_EQ(host.faults(),
              std::vector<std::string>{"the destination is not laid out as the source"});
    EXPECT_TRUE(host.destination().samePixels(
        testsupport::referenceMirror(image, filter, directionVertical)));
    EXPECT_EQ(host.destination().rowBytes(), image.rowBytes());
}

}  // namespace
