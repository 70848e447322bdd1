// Page protection differs by platform; everything else about the block does not.
#include "GuardedBlock.h"

#include <cstdlib>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace hostemu {
namespace {

constexpr uint8_t leadPattern = 0x5C;

size_t pageSize() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

uint8_t* mapPages(size_t bytes, size_t guardOffset) {
#if defined(_WIN32)
    void* pages = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    DWORD previous;
    if (pages == nullptr || !VirtualProtect(static_cast<uint8_t*>(pages) + guardOffset,
                                            bytes - guardOffset, PAGE_NOACCESS, &previous)) {
        std::abort();
    }
    return static_cast<uint8_t*>(pages);
#else
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED ||
        mprotect(static_cast<uint8_t*>(pages) + guardOffset, bytes - guardOffset, PROT_NONE) != 0) {
        std::abort();
    }
    return static_cast<uint8_t*>(pages);
#endif
}

void unmapPages(uint8_t* pages, size_t bytes) {
#if defined(_WIN32)
    (void)bytes;
    VirtualFree(pages, 0, MEM_RELEASE);
#else
    munmap(pages, bytes);
#endif
}

}  // namespace

GuardedBlock::GuardedBlock(size_t size) : size_(size) {
    size_t page = pageSize();
    size_t usable = (size + page - 1) / page * page;
    if (usable == 0) {
        usable = page;
    }
    mappingSize_ = usable + page;
    mapping_ = mapPages(mappingSize_, usable);
    data_ = mapping_ + (usable - size);
    for (uint8_t* lead = mapping_; lead < data_; ++lead) {
        *lead = leadPattern;
    }
}

GuardedBlock::~GuardedBlock() { release(); }

GuardedBlock::GuardedBlock(GuardedBlock&& other) noexcept { *this = std::move(other); }

GuardedBlock& GuardedBlock::operator=(GuardedBlock&& other) noexcept {
    if (this != &other) {
        release();
        std::swap(mapping_, other.mapping_);
        std::swap(mappingSize_, other.mappingSize_);
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }
    return *this;
}

bool GuardedBlock::leadIntact() const {
    for (const uint8_t* lead = mapping_; lead < data_; ++lead) {
        if (*lead != leadPattern) {
            return false;
        }
    }
    return true;
}

void GuardedBlock::release() {
    if (mapping_ != nullptr) {
        unmapPages(mapping_, mappingSize_);
        mapping_ = nullptr;
        data_ = nullptr;
        mappingSize_ = 0;
        size_ = 0;
    }
}

}  // namespace hostemu
