// An in-memory image as a host keeps one: rows of interleaved samples (1 or 2 bytes each),
// each row followed by padding bytes that belong to the host and hold a known pattern. Making
// a large image touches none of its memory: its samples are zero as fresh pages are, and the
// system backs each page only when it is first written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hostemu {

// The bytes of an image, zero when made, starting on a 64-byte line.
class ImageBytes {
public:
    ImageBytes() = default;
    explicit ImageBytes(size_t size);  // throws std::bad_alloc
    ~ImageBytes();
    ImageBytes(const ImageBytes& other);
    ImageBytes& operator=(const ImageBytes& other);
    ImageBytes(ImageBytes&& other) noexcept;
    ImageBytes& operator=(ImageBytes&& other) noexcept;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    void release();

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;   // mapped from the system, else from the C heap
    void* heap_ = nullptr;  // the C heap's block, which data_ lies in
};

class Image {
public:
    Image() = default;
    // firstRowOffset bytes lie unused before the first row. Images start on a 64-byte line, so
    // this places every row that far past a line when the stride is a multiple of 64, as a
    // host's allocator may: a 32-bit C runtime's malloc gives 32 modulo 64.
    Image(int32_t width, int32_t height, int32_t planes, int32_t bytesPerSample,
          int32_t rowPadding = 0, int32_t firstRowOffset = 0);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t planes() const { return planes_; }
    int32_t bytesPerSample() const { return bytesPerSample_; }
    int32_t rowBytes() const { return rowBytes_; }
    size_t pixelBytes() const { return static_cast<size_t>(planes_) * bytesPerSample_; }

    uint8_t* row(int32_t y) {
        return bytes_.data() + firstRowOffset_ + static_cast<size_t>(y) * rowBytes_;
    }
    const uint8_t* row(int32_t y) const {
        return bytes_.data() + firstRowOffset_ + static_cast<size_t>(y) * rowBytes_;
    }
    uint8_t* pixel(int32_t x, int32_t y) { return row(y) + x * pixelBytes(); }
    const uint8_t* pixel(int32_t x, int32_t y) const { return row(y) + x * pixelBytes(); }

    // Sample value of plane p at (x, y), 8 or 16 bits in the machine's byte order.
    uint32_t sample(int32_t x, int32_t y, int32_t plane) const;
    void setSample(int32_t x, int32_t y, int32_t plane, uint32_t value);

    // Moves the rows to start firstRowOffset bytes past the image's first 64-byte line, within
    // the bytes it was made with (no further than the offset it was made with), for timing the
    // same memory at another alignment. The samples are what the bytes there hold; the padding
    // is written again. False, and nothing moved, where the rows would not fit.
    bool placeRows(int32_t firstRowOffset);

    // Fills every sample from a fixed-seed generator.
    void fillRandom(uint32_t seed);
    // True while no padding byte after any row has changed.
    bool paddingIntact() const;
    // Same size and planes, and the same samples (padding is not compared).
    bool samePixels(const Image& other) const;

private:
    void writePadding();

    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t planes_ = 0;
    int32_t bytesPerSample_ = 1;
    int32_t rowBytes_ = 0;
    size_t firstRowOffset_ = 0;
    ImageBytes bytes_;
};

}  // namespace hostemu
