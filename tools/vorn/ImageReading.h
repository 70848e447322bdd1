// Reading any image file that libvips loads, or standard input, into a Picture. What the
// filter cannot take, and what would need more memory than allowed, is refused from the
// header alone, before any pixel is decoded. Samples keep their meaning whatever the format:
// a PNM's largest value other than 255 or 65535 is rescaled, and orientation tags are applied
// so that the picture is upright; libvips itself makes min-is-white gray normal and straightens
// associated alpha.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Completeness.h"
#include "DecodingCost.h"
#include "Picture.h"

struct OpenedImage {
    std::string name;           // as the user gave it, "-" for standard input
    vips::VImage image;         // the loader's image: header read, no pixels yet
    PictureShape shape;         // as stored
    PictureShape uprightShape;  // once turned as its orientation tag says
    StoredForm storedForm;
    std::string formatName;
    DecodingCost decodingCost;
    Completeness completeness;
};

// Throws Failure for a file that cannot be read, a layout the filter cannot take, or a stream
// longer than memoryLimit bytes. The run's memory is checked by MemoryEstimate.
OpenedImage openImage(const std::string& name, uint64_t memoryLimit);

// Decodes every page into memory, upright; reports its progress in percent.
Picture decodeImage(OpenedImage opened, const std::function<void(int percent)>& onProgress);
