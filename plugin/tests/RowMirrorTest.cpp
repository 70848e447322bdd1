// Every row reverser this processor can run, with plain and with streaming stores, against the
// plain pixel-by-pixel reversal, for rows of every length up to a few vectors, so that each
// tail length is met. Source rows end at a no-access page or start right after one; destination
// rows start at every distance from a cache line and end at or near a no-access page, with the
// bytes around them checked, so no path reads or writes outside its rows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "InstructionLevels.h"
#include "RowBuffers.h"
#include "plugin/RowMirror.h"

namespace {

const RowStores storeKinds[] = {RowStores::plain, RowStores::streaming};
// Bytes between a destination row's end and the guard page: its start meets every kind of
// distance from a 64-byte boundary.
const size_t bytesAfterRow[] = {0, 1, 2, 3, 5, 8, 13, 16, 17, 31, 32, 33, 47, 48, 55, 63};

std::vector<uint8_t> plainReversal(const uint8_t* row, size_t pixels, size_t pixelBytes) {
    std::vector<uint8_t> reversed(pixels * pixelBytes);
    for (size_t x = 0; x < pixels; ++x) {
        std::memcpy(&reversed[x * pixelBytes], row + (pixels - 1 - x) * pixelBytes, pixelBytes);
    }
    return reversed;
}

TEST(RowMirrorTest, EveryPathMatchesThePlainReversal) {
    for (size_t pixelBytes : {1, 2, 3, 4, 5, 6, 8, 12}) {
        for (size_t pixels = 0; pixels <= 100; ++pixels) {
            size_t bytes = pixels * pixelBytes;
            hostemu::GuardedBlock endsAtGuard(bytes);
            hostemu::GuardedBlock startsAtGuard(bytes, hostemu::GuardedEnd::first);
            fillRandom(endsAtGuard.data(), bytes, static_cast<uint32_t>(bytes * 7 + pixelBytes));
            std::memcpy(startsAtGuard.data(), endsAtGuard.data(), bytes);
            std::vector<uint8_t> sourceBefore(endsAtGuard.data(), endsAtGuard.data() + bytes);
            std::vector<uint8_t> expected = plainReversal(endsAtGuard.data(), pixels, pixelBytes);
            for (size_t after : bytesAfterRow) {
                GuardedDestination destination(bytes, after);
                for (RowInstructions level : levelsHere()) {
                    for (const RowWrites& writes : everyRowWrites) {
                        RowReverser reverse = rowReverserFor(pixelBytes, level, writes.stores);
                        for (const uint8_t* source : {endsAtGuard.data(), startsAtGuard.data()}) {
                            std::memset(destination.row(), 0x11, bytes);
                            reverse(oneRow(source, destination.row(), bytes, pixelBytes, writes));
                            ASSERT_EQ(destination.rowBytes(), expected)
                                << nameOf(level) << " " << writes.name << ", " << pixelBytes
                                << "-byte pixels, " << pixels << " pixels, " << after
                                << " bytes after the row";
                            ASSERT_TRUE(destination.surroundingsIntact())
                                << nameOf(level) << " wrote outside the row";
                            ASSERT_EQ(std::vector<uint8_t>(source, source + bytes), sourceBefore);
                        }
                    }
                }
            }
        }
    }
}

TEST(RowMirrorTest, TheFastestPathIsChosenForCommonPixelSizes) {
    if (availableRowInstructions() >= RowInstructions::ssse3) {
        for (size_t pixelBytes : {1, 2, 3, 4, 6, 8}) {
            for (RowStores stores : storeKinds) {
                EXPECT_NE(rowReverserFor(pixelBytes, availableRowInstructions(), stores),
                          rowReverserFor(pixelBytes, RowInstructions::scalar))
                    << pixelBytes;
            }
            EXPECT_NE(rowReverserFor(pixelBytes, RowInstructions::ssse3, RowStores::streaming),
                      rowReverserFor(pixelBytes, RowInstructions::ssse3, RowStores::plain))
                << pixelBytes << "-byte pixels have no streaming path";
        }
    }
    EXPECT_EQ(rowReverserFor(5), rowReverserFor(5, RowInstructions::scalar));
    EXPECT_EQ(rowReverserFor(5, availableRowInstructions(), RowStores::streaming),
              rowReverserFor(5, RowInstructions::scalar));
}

}  // namespace
