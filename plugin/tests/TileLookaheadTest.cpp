// The guess of where the next tile's input lies: made from where the host put the current
// tile and the plan's next input rectangle, and handed to the kernel only once the host has
// put a tile where the guess before said.
#include <vector>

#include "TestHost.h"
#include "plugin/ModuleState.h"
#include "plugin/TileLookahead.h"

namespace {

class TileLookaheadTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        record = FilterRecord{};
        currentRecord = &record;
        resetTileLookahead();
    }
    void TearDown() override { resetTileLookahead(); }

    // The current tile: its input rectangle and where the host put it; the plan's next one.
    uintptr_t tile(Rect inRect, const void* inData, int32 inRowBytes, size_t pixelBytes,
                   const Rect* next) {
        record.inRect = inRect;
        tileLookahead.hasNext = next != nullptr;
        if (next != nullptr) {
            tileLookahead.nextInRect = *next;
        }
        return foreseeNextInput(inData, inRowBytes, pixelBytes);
    }

    FilterRecord record;
};

uintptr_t address(const uint8_t* at) { return reinterpret_cast<uintptr_t>(at); }

TEST_F(TileLookaheadTest, AHostThatLendsTheImageIsFollowedTileByTile) {
    // A 1024-wide RGB image lent whole; the input walks right to left, then up.
    constexpr int32 rowBytes = 1024 * 3;
    std::vector<uint8_t> image(static_cast<size_t>(rowBytes) * 768);
    auto at = [&](int32 top, int32 left) { return &image[top * rowBytes + left * 3]; };
    const Rect first{512, 768, 768, 1024}, second{512, 512, 768, 768}, third{256, 768, 512, 1024};

    EXPECT_EQ(tile(first, at(512, 768), rowBytes, 3, &second), 0u)
        << "nothing was foretold of the first tile";
    EXPECT_EQ(tile(second, at(512, 512), rowBytes, 3, &third), address(at(256, 768)));
    EXPECT_EQ(tile(third, at(256, 768), rowBytes, 3, nullptr), 0u) << "the last tile";
}

TEST_F(TileLookaheadTest, AHostThatCopiesTilesIsNotFollowed) {
    constexpr int32 rowBytes = 256 * 4;
    std::vector<uint8_t> buffer(static_cast<size_t>(rowBytes) * 256);
    std::vector<uint8_t> otherBuffer(buffer.size());
    const Rect first{0, 0, 256, 256}, second{0, 256, 256, 512}, third{0, 512, 256, 768};
    const Rect fourth{0, 768, 256, 1024};

    tile(first, buffer.data(), rowBytes, 4, &second);
    EXPECT_EQ(tile(second, buffer.data(), rowBytes, 4, &third), 0u) << "the same buffer again";
    EXPECT_EQ(tile(third, otherBuffer.data(), rowBytes, 4, &fourth), 0u) << "a new buffer";
}

TEST_F(TileLookaheadTest, AChangedRowStrideIsNotFollowed) {
    std::vector<uint8_t> image(4096 * 64);
    const Rect first{0, 0, 16, 16}, second{0, 16, 16, 32}, third{0, 32, 16, 48};
    tile(first, image.data(), 4096, 1, &second);
    EXPECT_EQ(tile(second, image.data() + 16, 2048, 1, &third), 0u);
}

TEST_F(TileLookaheadTest, APassStartsWithNothingForetold) {
    std::vector<uint8_t> image(4096 * 64);
    const Rect first{0, 0, 16, 16}, second{0, 16, 16, 32}, third{0, 32, 16, 48};
    tile(first, image.data(), 4096, 1, &second);
    resetTileLookahead();
    EXPECT_EQ(tile(second, image.data() + 16, 4096, 1, &third), 0u);
}

}  // namespace
