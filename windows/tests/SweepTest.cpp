// The real module over many random hosts: images anywhere in the 16-bit coordinate range,
// every tile buffer ending at a no-access page, so that one byte read or written past a row
// faults, or tiles that are rows of the image itself at any distance from a 64-byte line; every
// result is compared with the plain mirror.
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
        int32_t planes = between(1, 8);
        int32_t width = between(1, 160);
        int32_t height = between(1, 120);
        // Anywhere in the host's coordinate range, the far edges included.
        config.imageTop = static_cast<int16>(between(0, 1) ? 32767 - height : between(-32768, 0));
        config.imageLeft = static_cast<int16>(between(0, 1) ? 32767 - width : between(-32768, 0));
        int32_t top = config.imageTop + between(0, height - 1);
        int32_t left = config.imageLeft + between(0, width - 1);
        config.filterRect = {static_cast<int16>(top), static_cast<int16>(left),
                             static_cast<int16>(between(top + 1, config.imageTop + height)),
                             static_cast<int16>(between(left + 1, config.imageLeft + width))};
        switch (between(0, 3)) {
            case 0:  // no suggestion, or one the module must ignore
                config.outTileHeight = static_cast<int16>(between(-5, 5) * between(0, 1));
                break;
            case 1:  // larger than the rectangle: one tile, or wrapping corners with 16 bits
                config.outTileHeight = static_cast<int16>(between(100, 32767));
                config.outTileWidth = static_cast<int16>(between(100, 32767));
                break;
            default:
                config.outTileHeight = static_cast<int16>(between(1, 70));
                config.outTileWidth = static_cast<int16>(between(1, 70));
                break;
        }
        config.inRowPadding = between(0, 3) * bytesPerSample;
        config.outRowPadding = between(0, 6);  // odd in 16-bit tiles too
        // Tiles lent as rows of the image itself lie far apart and take streaming stores.
        config.zeroCopy = between(0, 3) == 0;
        int32_t direction = between(1, 3);
        int32_t imagePadding = between(0, 2) * bytesPerSample;
        hostemu::Image image(width, height, planes, bytesPerSample, imagePadding, between(0, 63));
        image.fillRandom(static_cast<uint32_t>(run));

        hostemu::Host host(image, config, vornEntry());
        host.newParameterBlock(direction);
        SCOPED_TRACE(testing::Message() << "run " << run << ": " << width << "x" << height << "x"
                                        << planes << " mode " << config.imageMode << " direction "
                                        << direction << (config.zeroCopy ? " zero-copy" : ""));
        ASSERT_EQ(host.call(filterSelectorPrepare), noErr);
        ASSERT_EQ(host.call(filterSelectorStart), noErr);
        ASSERT_TRUE(host.faults().empty()) << host.faults().front();
        Rect inImage = {static_cast<int16>(config.filterRect.top - config.imageTop),
                        static_cast<int16>(config.filterRect.left - config.imageLeft),
                        static_cast<int16>(config.filterRect.bottom - config.imageTop),
                        static_cast<int16>(config.filterRect.right - config.imageLeft)};
        ASSERT_TRUE(
            host.destination().samePixels(testsupport::referenceMirror(image, inImage, direction)));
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
