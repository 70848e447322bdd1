// The batch's memory budget: a file starts only when the files running leave it room, and a
// file alone always starts, so that its own run can refuse it with the usual message.
#include "batch/MemoryBudget.h"

#include <gtest/gtest.h>

namespace {

TEST(MemoryBudgetTest, AFileWaitsUntilTheOthersLeaveItRoom) {
    MemoryBudget budget(100);
    EXPECT_TRUE(budget.fits(100));
    budget.hold(60);
    EXPECT_EQ(budget.room(), 40u);
    EXPECT_TRUE(budget.fits(40));
    EXPECT_FALSE(budget.fits(41));
    budget.hold(40);
    EXPECT_FALSE(budget.fits(1));
    EXPECT_TRUE(budget.fits(0)) << "a file whose need is not known takes the room left";
    budget.release(60);
    EXPECT_TRUE(budget.fits(60));
    EXPECT_FALSE(budget.fits(61));
}

TEST(MemoryBudgetTest, AFileAloneStartsWhateverItNeeds) {
    MemoryBudget budget(100);
    EXPECT_TRUE(budget.fits(1000));
    budget.hold(1000);
    EXPECT_EQ(budget.room(), 0u);
    EXPECT_FALSE(budget.fits(1)) << "beyond the limit already: nothing else starts";
    budget.release(1000);
    EXPECT_TRUE(budget.fits(100));
}

}  // namespace
