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

// Each block is one mapping of whole pages plus a single no-access page. The constructor rounds
// the size up to pages, maps them, and places the data flush against the guard page. Bytes left
// over on the other side get sparePattern, which spareIntact() later compares. So an overrun on
// the guarded side faults at once, while one on the far side shows only when someone asks.
// Ownership moves with the object, and release() gives the mapping back.
constexpr uint8_t sparePattern = 0x5C;

size_t pageSize() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

#if defined(_WIN64)
// A 64-bit process's memory may all lie below 4 GB, where a pointer cut to 32 bits still works.
// Blocks go to the first free place above 4 GB instead, so that such a pointer faults.
void* allocateAbove4GB(size_t bytes) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    // Windows places reservations only at multiples of the allocation granularity, which is
    // coarser than a page, so each candidate address is rounded up to one. With a granularity of
    // 0x10000, 0x100011000 becomes 0x100020000.
    const uintptr_t granularity = info.dwAllocationGranularity;
    MEMORY_BASIC_INFORMATION region;
    for (uintptr_t at = uintptr_t{1} << 32;
         VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof region) != 0;
         at = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize) {
        uintptr_t start = (at + granularity - 1) / granularity * granularity;
        uintptr_t end = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
        if (region.State == MEM_FREE && start + bytes <= end) {
            void* pages = VirtualAlloc(reinterpret_cast<void*>(start), bytes,
                                       MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
            // The free region may have been taken since the query, so a refused allocation just
            // moves the search to the next region.
            if (pages != nullptr) {
                return pages;
            }
        }
    }
    return nullptr;
}
#endif

// A reservation of `bytes` bytes, readable and writable but for the guardBytes that start at
// guardOffset.
uint8_t* mapPages(size_t bytes, size_t guardOffset, size_t guardBytes) {
#if defined(_WIN32)
#if defined(_WIN64)
    void* pages = allocateAbove4GB(bytes);
#else
    void* pages = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#endif
    DWORD previous;
    if (pages == nullptr || !VirtualProtect(static_cast<uint8_t*>(pages) + guardOffset, guardBytes,
                                            PAGE_NOACCESS, &previous)) {
        // Without its guard page a block would hide the very overruns it exists to show, so
        // failure ends the process.
        std::abort();
    }
    return static_cast<uint8_t*>(pages);
#else
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED ||
        mprotect(static_cast<uint8_t*>(pages) + guardOffset, guardBytes, PROT_NONE) != 0) {
        std::abort();
    }
    return static_cast<uint8_t*>(pages);
#endif
}

void unmapPages(uint8_t* pages, size_t bytes) {
#if defined(_WIN32)
    (void)bytes;
    // MEM_RELEASE frees the whole reservation and demands a size of 0.
    VirtualFree(pages, 0, MEM_RELEASE);
#else
    munmap(pages, bytes);
#endif
}

}  // namespace

// With 4096-byte pages, 5000 bytes need 8192 usable and 12288 mapped. Guarded at the end, the data
// starts at offset 3192, with 3192 spare bytes before it. A size of 0 still gets one usable page,
// all of it spare.
GuardedBlock::GuardedBlock(size_t size, GuardedEnd guarded) : size_(size) {
    size_t page = pageSize();
    size_t usable = (size + page - 1) / page * page;
    if (usable == 0) {
        usable = page;
    }
    mappingSize_ = usable + page;
    if (guarded == GuardedEnd::last) {
        mapping_ = mapPages(mappingSize_, usable, page);
        data_ = mapping_ + (usable - size);
    } else {
        mapping_ = mapPages(mappingSize_, 0, page);
        data_ = mapping_ + page;
    }
    spareBegin_ = guarded == GuardedEnd::last ? mapping_ : data_ + size_;
    spareEnd_ = guarded == GuardedEnd::last ? data_ : mapping_ + mappingSize_;
    for (uint8_t* spare = spareBegin_; spare < spareEnd_; ++spare) {
        *spare = sparePattern;
    }
}

GuardedBlock::~GuardedBlock() { release(); }

// The members start out null, so the assignment's release() does nothing here and the swaps leave
// the source empty.
GuardedBlock::GuardedBlock(GuardedBlock&& other) noexcept { *this = std::move(other); }

GuardedBlock& GuardedBlock::operator=(GuardedBlock&& other) noexcept {
    if (this != &other) {
        release();
        std::swap(mapping_, other.mapping_);
        std::swap(mappingSize_, other.mappingSize_);
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(spareBegin_, other.spareBegin_);
        std::swap(spareEnd_, other.spareEnd_);
    }
    return *this;
}

// An emptied block has no spare range and counts as intact.
bool GuardedBlock::spareIntact() const {
    for (const uint8_t* spare = spareBegin_; spare < spareEnd_; ++spare) {
        if (*spare != sparePattern) {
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
        spareBegin_ = nullptr;
        spareEnd_ = nullptr;
    }
}

}  // namespace hostemu
