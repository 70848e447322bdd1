// Large images are mapped from the system on Linux; elsewhere, and small ones everywhere, come
// from the C heap, zeroed by calloc, from the first 64-byte line of the block it gives.
#include "Image.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace hostemu {
namespace {

constexpr uint8_t paddingPattern = 0xE7;
constexpr size_t lineBytes = 64;

#if defined(__linux__)
constexpr size_t smallestMapping = size_t(1) << 20;

// Zeroed pages, backed one by one as they are first written, or nullptr. The kernel's guess at
// what it could back is not asked (MAP_NORESERVE): it would refuse an image larger than the
// machine up front even where only a part of it is ever written, such as the picture of a
// file cut short; callers that need the whole image check the memory it takes themselves.
uint8_t* mapPages(size_t size) {
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return pages == MAP_FAILED ? nullptr : static_cast<uint8_t*>(pages);
}
#endif

}  // namespace

ImageBytes::ImageBytes(size_t size) : size_(size) {
    if (size == 0) {
        return;
    }
#if defined(__linux__)
    mapped_ = size >= smallestMapping;
    if (mapped_) {
        data_ = mapPages(size);
    }
#endif
    if (!mapped_) {
        heap_ = std::calloc(size + lineBytes - 1, 1);
        uintptr_t start = reinterpret_cast<uintptr_t>(heap_);
        data_ = heap_ == nullptr ? nullptr : static_cast<uint8_t*>(heap_) + (0 - start) % lineBytes;
    }
    if (data_ == nullptr) {
        throw std::bad_alloc();
    }
}

ImageBytes::~ImageBytes() { release(); }

ImageBytes::ImageBytes(const ImageBytes& other) : ImageBytes(other.size_) {
    if (size_ != 0) {
        std::memcpy(data_, other.data_, size_);
    }
}

ImageBytes& ImageBytes::operator=(const ImageBytes& other) {
    if (this != &other) {
        *this = ImageBytes(other);
    }
    return *this;
}

ImageBytes::ImageBytes(ImageBytes&& other) noexcept { *this = std::move(other); }

ImageBytes& ImageBytes::operator=(ImageBytes&& other) noexcept {
    if (this != &other) {
        release();
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(mapped_, other.mapped_);
        std::swap(heap_, other.heap_);
    }
    return *this;
}

void ImageBytes::release() {
#if defined(__linux__)
    if (mapped_) {
        munmap(data_, size_);
    }
#endif
    if (!mapped_) {
        std::free(heap_);
    }
    heap_ = nullptr;
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

// The samples start at zero, as the fresh bytes are; only the padding is written.
Image::Image(int32_t width, int32_t height, int32_t planes, int32_t bytesPerSample,
             int32_t rowPadding, int32_t firstRowOffset)
    : width_(width),
      height_(height),
      planes_(planes),
      bytesPerSample_(bytesPerSample),
      rowBytes_(width * planes * bytesPerSample + rowPadding),
      firstRowOffset_(static_cast<size_t>(firstRowOffset)),
      bytes_(firstRowOffset_ + static_cast<size_t>(rowBytes_) * static_cast<size_t>(height)) {
    writePadding();
}

void Image::writePadding() {
    size_t sampleBytes = static_cast<size_t>(width_) * pixelBytes();
    if (sampleBytes == static_cast<size_t>(rowBytes_)) {
        return;
    }
    for (int32_t y = 0; y < height_; ++y) {
        std::memset(row(y) + sampleBytes, paddingPattern, rowBytes_ - sampleBytes);
    }
}

bool Image::placeRows(int32_t firstRowOffset) {
    size_t rows = static_cast<size_t>(rowBytes_) * static_cast<size_t>(height_);
    if (firstRowOffset < 0 || static_cast<size_t>(firstRowOffset) + rows > bytes_.size()) {
        return false;
    }
    firstRowOffset_ = static_cast<size_t>(firstRowOffset);
    writePadding();
    return true;
}

uint32_t Image::sample(int32_t x, int32_t y, int32_t plane) const {
    const uint8_t* at = pixel(x, y) + plane * bytesPerSample_;
    if (bytesPerSample_ == 1) {
        return *at;
    }
    uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void Image::setSample(int32_t x, int32_t y, int32_t plane, uint32_t value) {
    uint8_t* at = pixel(x, y) + plane * bytesPerSample_;
    if (bytesPerSample_ == 1) {
        *at = static_cast<uint8_t>(value);
        return;
    }
    uint16_t narrow = static_cast<uint16_t>(value);
    std::memcpy(at, &narrow, sizeof narrow);
}

void Image::fillRandom(uint32_t seed) {
    std::mt19937 generator(seed);
    size_t sampleBytes = static_cast<size_t>(width_) * pixelBytes();
    for (int32_t y = 0; y < height_; ++y) {
        uint8_t* bytes = row(y);
        for (size_t i = 0; i < sampleBytes; ++i) {
            bytes[i] = static_cast<uint8_t>(generator());
        }
    }
}

bool Image::paddingIntact() const {
    size_t sampleBytes = static_cast<size_t>(width_) * pixelBytes();
    for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* bytes = row(y);
        for (size_t i = sampleBytes; i < static_cast<size_t>(rowBytes_); ++i) {
            if (bytes[i] != paddingPattern) {
                return false;
            }
        }
    }
    return true;
}

bool Image::samePixels(const Image& other) const {
    if (width_ != other.width_ || height_ != other.height_ || planes_ != other.planes_ ||
        bytesPerSample_ != other.bytesPerSample_) {
        return false;
    }
    size_t sampleBytes = static_cast<size_t>(width_) * pixelBytes();
    for (int32_t y = 0; y < height_; ++y) {
        if (std::memcmp(row(y), other.row(y), sampleBytes) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace hostemu
