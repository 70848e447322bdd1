// How many workers a batch runs where --jobs is not given: no more than the work keeps busy. Each
// worker holds some 33 MiB whatever it mirrors (the libraries libvips maps are counted in every
// process), so a batch of small files, each done in a few milliseconds, would hold fifteen workers'
// worth of memory for throughput that stopped growing at a few of them. The pool starts with one
// worker and takes one more at a time while the last one added raised the files ended per second by
// at least a quarter of a worker's share; files that take longer than a worker's start-up get every
// worker at once, since then the start-up costs little beside the work. All times come from the
// caller, so the rule can be followed without a clock.
#pragma once

#include <cstddef>

class PoolGrowth {
public:
    explicit PoolGrowth(size_t most) : most_(most > 0 ? most : 1) {}

    // Workers the batch may run now.
    size_t allowed() const { return allowed_; }

    // A worker started at started has sent its first record at now: the first one's start-up is
    // measured so, and the newest one's share of the work starts there.
    void workerReady(double started, double now);
    // A worker's file ended at now.
    void fileEnded(double now);
    // The longest that a file in hand has run so far.
    void fileRunsFor(double seconds);

private:
    void allowAll() { allowed_ = most_; }

    size_t most_;
    size_t allowed_ = 1;
    double startUp_ = -1;       // the first worker's, once it has reported
    double windowStart_ = -1;   // since the newest worker was ready; -1 while it is not
    size_t endedInWindow_ = 0;  // files ended since then
    double lastRate_ = 0;       // files a second with one worker fewer
    bool settled_ = false;      // the last worker added did not pay: no more are added
};
