// Source pixel x goes to destination pixel width - 1 - x.
#include "RowMirror.h"

#include <cstddef>

namespace {

template <typename Sample>
void mirrorRowScalar(const Sample* source, Sample* destination, int32_t width, int32_t planes) {
    ptrdiff_t sourcePixel = static_cast<ptrdiff_t>(width - 1) * planes;
    ptrdiff_t destinationPixel = 0;
    for (int32_t x = 0; x < width; ++x) {
        for (int32_t sample = 0; sample < planes; ++sample) {
            destination[destinationPixel + sample] = source[sourcePixel + sample];
        }
        sourcePixel -= planes;
        destinationPixel += planes;
    }
}

}  // namespace

void mirrorRow(const uint8_t* source, uint8_t* destination, int32_t width, int32_t planes) {
    mirrorRowScalar(source, destination, width, planes);
}

void mirrorRow(const uint16_t* source, uint16_t* destination, int32_t width, int32_t planes) {
    mirrorRowScalar(source, destination, width, planes);
}
