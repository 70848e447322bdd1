// The memory of a whole batch: each running file holds what its run needs, and a file starts
// only when that leaves it room under the limit. A file alone is always let start, so that one
// needing more than the limit is refused by its own run, with the usual message.
#pragma once

#include <cstdint>

class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t limit) : limit_(limit) {}

    bool fits(uint64_t need) const {
        return held_ == 0 || (held_ <= limit_ && need <= limit_ - held_);
    }
    uint64_t limit() const { return limit_; }
    // What one more file may use while the others hold theirs.
    uint64_t room() const { return limit_ > held_ ? limit_ - held_ : 0; }
    void hold(uint64_t need) { held_ += need; }
    void release(uint64_t need) { held_ -= need; }

private:
    uint64_t limit_;
    uint64_t held_ = 0;
};
