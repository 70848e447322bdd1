#include "Image.h"

#include <cstring>
#include <random>

namespace hostemu {
namespace {

constexpr uint8_t paddingPattern = 0xE7;

}  // namespace

Image::Image(int32_t width, int32_t height, int32_t planes, int32_t bytesPerSample,
             int32_t rowPadding)
    : width_(width),
      height_(height),
      planes_(planes),
      bytesPerSample_(bytesPerSample),
      rowBytes_(width * planes * bytesPerSample + rowPadding),
      bytes_(static_cast<size_t>(rowBytes_) * static_cast<size_t>(height), paddingPattern) {
    for (int32_t y = 0; y < height_; ++y) {
        std::memset(row(y), 0, static_cast<size_t>(width_) * pixelBytes());
    }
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
