// The real module over many random hosts: every tile buffer ends at a no-access page, so one
// byte read or written past a row faults; every result is compared with the plain mirror.
#include <gtest/gtest.h>

#include <random>

#include "LoadedModule.h"
#include "hostemu/HostEmulator.h"
#include "testsupport/ReferenceMirror.h"

namespace {

TEST(SweepTest, RandomHostsOnTheRealModule) {
    std::mt19937 random(1049);
    auto between = [&random](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    const int16 modes[] = {plugInModeGrayScale, plugInModeRGBColor, plugInModeGray16,
                           plugInModeRGB48};
    for (int run = 0; run < 1000; ++run) {
        hostemu::HostConfig config;
        config.imageMode = modes[between(0, 3)];
        int32_t bytesPerSample = config.imageMode >= plugInModeGray16 ? 2 : 1;
        int32_t planes = between(1, 4);
        int32_t width = between(1, 160);
        int32_t height = between(1, 120);
        int16 top = static_cast<int16>(between(0, height - 1));
        int16 left = static_cast<int16>(between(0, width - 1));
        config.filterRect = {top, left, static_cast<int16>(between(top + 1, height)),
                             static_cast<int16>(between(left + 1, width))};
        if (between(0, 2) != 0) {
            config.outTileHeight = static_cast<int16>(between(1, 70));
            config.outTileWidth = static_cast<int16>(between(1, 70));
        }
        config.inRowPadding = between(0, 3) * bytesPerSample;
        config.outRowPadding = between(0, 3) * bytesPerSample;
        int32_t direction = between(1, 3);
        hostemu::Image image(width, height, planes, bytesPerSample, between(0, 2) * bytesPerSample);
        image.fillRandom(static_cast<uint32_t>(run));

        hostemu::Host host(image, config, vornEntry());
        host.newParameterBlock(direction);
        SCOPED_TRACE(testing::Message() << "run " << run << ": " << width << "x" << height
                                        << "x" << planes << " mode " << config.imageMode
                                        << " direction " << direction);
        ASSERT_EQ(host.call(filterSelectorPrepare), noErr);
        ASSERT_EQ(host.call(filterSelectorStart), noErr);
        ASSERT_TRUE(host.faults().empty()) << host.faults().front();
        ASSERT_TRUE(host.destination().samePixels(
            testsupport::referenceMirror(image, config.filterRect, direction)));
        ASSERT_EQ(host.lockCount(), 0);
    }
}

TEST(SweepTest, SelectorsOutsideTheRangeAreRefused) {
    hostemu::Image image(4, 4, 1, 1);
    hostemu::Host host(image, {}, vornEntry());
    for (int16 selector : {int16{6}, int16{255}, int16{-1}}) {
        EXPECT_EQ(host.call(selector), filterBadParameters);
    }
    EXPECT_EQ(host.call(filterSelectorContinue), noErr);
    EXPECT_TRUE(host.events().empty());
}

}  // namespace
