// The straight row copy of top-bottom mirrors, plain and streaming, on every instruction set
// this processor has, against the source bytes: every length up to a few lines, destination
// rows at every distance from a cache line and ending at or near a no-access page, source rows
// ending at one or starting right after one, and the bytes around the destination checked.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "InstructionLevels.h"
#include "RowBuffers.h"
#include "plugin/RowCopy.h"

namespace {

TEST(RowCopyTest, EveryPathCopiesExactlyTheRow) {
    for (size_t bytes = 0; bytes <= 300; ++bytes) {
        hostemu::GuardedBlock endsAtGuard(bytes);
        hostemu::GuardedBlock startsAtGuard(bytes, hostemu::GuardedEnd::first);
        fillRandom(endsAtGuard.data(), bytes, static_cast<uint32_t>(bytes));
        std::memcpy(startsAtGuard.data(), endsAtGuard.data(), bytes);
        std::vector<uint8_t> expected(endsAtGuard.data(), endsAtGuard.data() + bytes);
        for (size_t after = 0; after < 64; ++after) {
            GuardedDestination destination(bytes, after);
            for (RowInstructions level : levelsHere()) {
                for (const RowWrites& writes : everyRowWrites) {
                    RowCopier copy = rowCopierFor(level, writes.stores);
                    for (const uint8_t* source : {endsAtGuard.data(), startsAtGuard.data()}) {
                        std::memset(destination.row(), 0x11, bytes);
                        copy(oneRow(source, destination.row(), bytes, 1, writes));
                        ASSERT_EQ(destination.rowBytes(), expected)
                            << nameOf(level) << " " << writes.name << ", " << bytes << " bytes, "
                            << after << " after the row";
                        ASSERT_TRUE(destination.surroundingsIntact())
                            << bytes << " bytes, " << after << " after the row";
                    }
                }
            }
        }
    }
}

TEST(RowCopyTest, StreamingNeedsSse2) {
    EXPECT_EQ(rowCopierFor(RowInstructions::scalar, RowStores::streaming),
              rowCopierFor(RowInstructions::scalar, RowStores::plain));
    if (availableRowInstructions() >= RowInstructions::sse2) {
        EXPECT_NE(rowCopierFor(RowInstructions::sse2, RowStores::streaming),
                  rowCopierFor(RowInstructions::sse2, RowStores::plain));
    }
}

}  // namespace
