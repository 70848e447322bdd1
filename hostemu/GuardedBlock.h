// A block of memory whose last byte sits right before a no-access page, so that reading or
// writing one byte past its end faults at once; or, if asked, whose first byte sits right
// after one. The spare bytes on its other side, up to the page boundary, hold a known pattern
// that spareIntact() checks. In a 64-bit Windows process the block lies above 4 GB, so that a
// pointer cut to 32 bits faults too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hostemu {

// Which end of the block touches the no-access page.
enum class GuardedEnd { last, first };

class GuardedBlock {
public:
    explicit GuardedBlock(size_t size, GuardedEnd guarded = GuardedEnd::last);
    ~GuardedBlock();
    GuardedBlock(GuardedBlock&& other) noexcept;
    GuardedBlock& operator=(GuardedBlock&& other) noexcept;
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool spareIntact() const;

private:
    void release();

    uint8_t* mapping_ = nullptr;  // whole reservation: usable pages, then the guard page
    size_t mappingSize_ = 0;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    uint8_t* spareBegin_ = nullptr;  // the bytes between the block and the far page boundary
    uint8_t* spareEnd_ = nullptr;
};

}  // namespace hostemu
