// Bytes written one after another into a file through its descriptor, as vorn's own writers
// (GifWriter.h, PngWriter.h) write: at offsets of their own, from the start of the file,
// whatever else has moved the descriptor's position, and the first failure kept.
#pragma once

#include <cstddef>
#include <cstdint>

class DescriptorSink {
public:
    explicit DescriptorSink(int descriptor) : descriptor_(descriptor) {}

    // Writes all the bytes after those written before; false, and the cause kept, when the
    // file cannot take them.
    bool write(const void* bytes, size_t count);
    // The errno of the first failed write, 0 while none failed.
    int failure() const { return failure_; }

private:
    int descriptor_;
    uint64_t offset_ = 0;
    int failure_ = 0;
};
