// A decoded image as the filter takes it, with what is needed to write it back: interleaved
// 8- or 16-bit gray or RGB samples with alpha as one more plane, every page of the file
// stacked top to bottom, and the input's metadata and stored form.
#pragma once

#include <vips/vips8>

#include "hostemu/Image.h"
#include "repairs/StoredForm.h"

// The largest side the host's 16-bit coordinates can address.
constexpr int32_t largestSide = 32767;

struct PictureShape {
    int32_t width = 0;
    int32_t pageHeight = 0;
    int32_t pageCount = 1;
    int32_t planes = 0;  // alpha included
    int32_t bytesPerSample = 1;
    bool hasAlpha = false;

    bool isGray() const { return planes - (hasAlpha ? 1 : 0) == 1; }
    // The bytes of every page's samples.
    uint64_t bytes() const;
};

struct Picture {
    PictureShape shape;
    hostemu::Image pixels;  // every page, top to bottom
    vips::VImage metadata;  // a 1x1 image that carries the input's metadata, or none
    StoredForm storedForm;
};

// The shape of a one-page image, such as the built-in sample.
PictureShape singlePageShape(const hostemu::Image& image, bool hasAlpha);
