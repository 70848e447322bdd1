#include "plan/AddressSpace.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <vips/vips.h>

#include <algorithm>
#include <optional>

#include "Failure.h"
#include "plan/MemorySize.h"

namespace {

std::optional<uint64_t> addressSpaceLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    return uint64_t(limit.rlim_cur);
}

// What a new thread reserves: its stack and the guard page below it.
uint64_t threadReservation() {
    pthread_attr_t defaults;
    size_t stack = size_t(8) << 20;
    if (pthread_getattr_default_np(&defaults) == 0) {
        pthread_attr_getstacksize(&defaults, &stack);
        pthread_attr_destroy(&defaults);
    }
    return uint64_t(stack) + 4096;
}

// The most threads a run has at once with libvips pools of this many workers: while the file
// written is read back, the writer's pool and the reader's, each with its write-behind thread,
// an encoder's own pool as large (JPEG XL, HEIF), vorn's read-back thread and the main one.
uint64_t threadsAtMost(int workers) { return 3 * (uint64_t(workers) + 1) + 2; }

}  // namespace

bool addressSpaceOutgrows(uint64_t startingBytes) {
    constexpr uint64_t slack = uint64_t(8) << 20;  // less than one thread's stack
    return addressSpaceLimit() && addressSpaceUsed() > startingBytes + slack;
}

void fitThreadsToAddressSpace(const std::string& name, uint64_t runBytes) {
    std::optional<uint64_t> limit = addressSpaceLimit();
    if (!limit) {
        return;
    }
    mallopt(M_ARENA_MAX, 1);  // each further arena would reserve 64 MiB
    uint64_t fixed = addressSpaceUsed() + runBytes;
    uint64_t perThread = threadReservation();
    int workers = vips_concurrency_get();
    while (workers > 0 && fixed + threadsAtMost(workers) * perThread > *limit) {
        --workers;
    }
    if (workers == 0) {
        uint64_t needed = fixed + threadsAtMost(1) * perThread;
        throw Failure{exitFileError, name,
                      std::string(notEnoughMemory) + ": needs about " + describeMemory(needed) +
                          " of address space (" + describeMemory(addressSpaceUsed()) +
                          " mapped already, and " + describeMemory(threadsAtMost(1) * perThread) +
                          " for its threads' stacks), more than the " + describeMemory(*limit) +
                          " that ulimit -v allows"};
    }
    vips_concurrency_set(workers);
}
