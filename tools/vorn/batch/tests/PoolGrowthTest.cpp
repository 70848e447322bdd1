// How many workers a batch runs, followed on made-up timelines (no clock): the pool grows one
// worker at a time while each added worker pays in files ended per second, stops for good when
// one does not, and takes every worker at once for files that run longer than a worker's
// start-up.
#include "batch/PoolGrowth.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs a batch of files that each take fileSeconds in a worker, on workers that each take
// startUp seconds to start, where n workers end files at speedup(n) times one worker's rate;
// returns how many workers the rule allowed in the end.
size_t workersAllowed(size_t most, double startUp, double fileSeconds,
                      const std::vector<double>& speedup, size_t files) {
    PoolGrowth growth(most);
    double now = 0;
    size_t running = 0;
    for (size_t ended = 0; ended < files;) {
        while (running < growth.allowed()) {
            growth.workerReady(now, now + startUp);
            now += startUp;
            ++running;
        }
        growth.fileRunsFor(fileSeconds / 2);  // seen while the files are halfway
        double rate = speedup[std::min(running, speedup.size()) - 1] / fileSeconds;
        now += 1 / rate;
        growth.fileEnded(now);
        ++ended;
    }
    return growth.allowed();
}

TEST(PoolGrowthTest, ThePoolGrowsWhileEachWorkerAddedPays) {
    const struct {
        const char* label;
        size_t most;
        double startUp, fileSeconds;
        std::vector<double> speedup;  // for 1, 2, ... workers; the last holds beyond
        size_t expected;
    } cases[] = {
        {"every worker pays: all of them", 8, 0.05, 0.002, {1, 2, 3, 4, 5, 6, 7, 8}, 8},
        {"the rate stops growing at three: a fourth is tried, no fifth",
         15,
         0.05,
         0.002,
         {1, 2, 3, 3},
         4},
        {"a second worker adds too little: no third", 15, 0.05, 0.002, {1, 1.1}, 2},
        {"gains of a quarter of a share and more pay", 15, 0.05, 0.002, {1, 1.3, 1.6, 1.6}, 4},
        {"long files: every worker at once", 15, 0.05, 0.3, {1}, 15},
        {"never more than --jobs", 4, 0.05, 0.002, {1, 2, 3, 4, 5, 6}, 4},
        {"one job", 1, 0.05, 0.002, {1, 2}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(workersAllowed(c.most, c.startUp, c.fileSeconds, c.speedup, 20000), c.expected)
            << c.label;
    }
}

// A window is judged only once every worker has ended two files in it and it is as long as a
// worker's start-up: a few quick files do not grow the pool.
TEST(PoolGrowthTest, AFewQuickFilesDoNotGrowThePool) {
    PoolGrowth growth(15);
    growth.workerReady(0, 0.05);
    growth.fileEnded(0.051);
    EXPECT_EQ(growth.allowed(), 1u) << "one file";
    growth.fileEnded(0.052);
    EXPECT_EQ(growth.allowed(), 1u) << "two files, in less than a start-up";
    growth.fileEnded(0.101);
    EXPECT_EQ(growth.allowed(), 2u) << "three files, in a start-up's time";
}

}  // namespace
