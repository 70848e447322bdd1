/*
 * Sizes a picture in bytes and describes a one-page image, whose page count stays 1.
 */
#include "run/Picture.h"

uint64_t PictureShape::bytes() const {
    // Widening each factor first keeps the product from overflowing 32 bits.
    return uint64_t(width) * uint64_t(pageHeight) * uint64_t(pageCount) * uint64_t(planes) *
           uint64_t(bytesPerSample);
}

PictureShape singlePageShape(const hostemu::Image& image, bool hasAlpha) {
    PictureShape shape;
    shape.width = image.width();
    shape.pageHeight = image.height();
    shape.planes = image.planes();
    shape.bytesPerSample = image.bytesPerSample();
    shape.hasAlpha = hasAlpha;
    return shape;
}
