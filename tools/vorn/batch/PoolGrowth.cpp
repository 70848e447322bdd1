#include "batch/PoolGrowth.h"

namespace {

// A window is measured once each worker has ended two files in it: fewer would measure how the
// files happened to end, not the pool.
constexpr size_t filesPerWorker = 2;
// The share of one worker's files a second that the newest must add to keep the pool growing:
// on a machine shared with other work the rate of one window to the next varies by a tenth.
constexpr double shareThatPays = 0.25;

}  // namespace

void PoolGrowth::workerReady(double started, double now) {
    if (startUp_ < 0) {
        startUp_ = now - started;
    }
    if (windowStart_ < 0 && !settled_ && allowed_ < most_) {
        windowStart_ = now;
        endedInWindow_ = 0;
    }
}

void PoolGrowth::fileEnded(double now) {
    if (windowStart_ < 0) {
        return;
    }
    ++endedInWindow_;
    double window = now - windowStart_;
    // Long enough that a worker's start-up, and the files' own spread, weigh little in it.
    if (endedInWindow_ < filesPerWorker * allowed_ || window < startUp_ || window <= 0) {
        return;
    }
    double rate = double(endedInWindow_) / window;
    size_t workers = allowed_;
    bool paid = workers == 1 || rate >= lastRate_ * (1 + shareThatPays / double(workers - 1));
    windowStart_ = -1;
    if (!paid) {
        settled_ = true;
        return;
    }
    lastRate_ = rate;
    ++allowed_;
}

void PoolGrowth::fileRunsFor(double seconds) {
    if (startUp_ >= 0 && seconds > startUp_) {
        allowAll();
    }
}
