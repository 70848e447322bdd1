// Page protection differs by platform; the rest does not.
#include "RowBuffers.h"

#include <cstdlib>
#include <cstring>
#include <random>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

size_t pageBytes() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace

RowAfterGuardPage::RowAfterGuardPage(size_t bytes) {
    size_t page = pageBytes();
    mappingSize_ = page + (bytes + page - 1) / page * page + page;
#if defined(_WIN32)
    mapping_ = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, mappingSize_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD previous;
    if (mapping_ == nullptr || !VirtualProtect(mapping_, page, PAGE_NOACCESS, &previous)) {
        std::abort();
    }
#else
    void* pages =
        mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED || mprotect(pages, page, PROT_NONE) != 0) {
        std::abort();
    }
    mapping_ = static_cast<uint8_t*>(pages);
#endif
    data_ = mapping_ + page;
}

RowAfterGuardPage::~RowAfterGuardPage() {
#if defined(_WIN32)
    VirtualFree(mapping_, 0, MEM_RELEASE);
#else
    munmap(mapping_, mappingSize_);
#endif
}

GuardedDestination::GuardedDestination(size_t bytes, size_t after)
    : bytes_(bytes), after_(after), block_(bytes + maxAfter) {
    std::memset(block_.data(), pattern, block_.size());
}

bool GuardedDestination::surroundingsIntact() const {
    const uint8_t* start = block_.data();
    const uint8_t* end = start + block_.size();
    for (const uint8_t* at = start; at < end; ++at) {
        bool inRow = at >= row() && at < row() + bytes_;
        if (!inRow && *at != pattern) {
            return false;
        }
    }
    return block_.leadIntact();
}

void fillRandom(uint8_t* bytes, size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(random());
    }
}
