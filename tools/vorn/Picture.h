// An image file's pixels as the host holds them, with what is needed to write the file back
// in the same layout: bit depth and channels are kept, alpha is simply one more plane.
#pragma once

#include <stdexcept>
#include <string>

#include "hostemu/Image.h"

struct Picture {
    hostemu::Image image;     // interleaved planes; 16-bit samples in the machine's byte order
    bool hasAlpha = false;    // the last plane is alpha
    unsigned maxValue = 0;    // PNM: the file's largest sample value
    bool minIsWhite = false;  // TIFF: gray stored with 0 as white
    uint16_t alphaKind = 0;   // TIFF: the extra sample's meaning, when hasAlpha
};

// A file that cannot be read or written, with a one-line cause.
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest side the host's 16-bit coordinates can address.
constexpr int32_t largestSide = 32767;

// Checks what every reader checks before it allocates.
void checkPictureSize(uint64_t width, uint64_t height);
