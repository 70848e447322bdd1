// The few fields of a TIFF structure's first directory, a TIFF file's or an EXIF block's, that
// vorn reads itself: the resolution, to tell whether a TIFF states one, and because libvips
// 8.14's WebP and HEIF readers do not take it from their EXIF (they give 1 pixel per
// millimetre). The bytes come from the file: every read is bounds-checked, and a structure
// that does not parse has no fields.
// Unneeded for the EXIF resolution once `vipsheader -a` on a WebP whose EXIF says 300 dpi
// gives an xres of 11.8.
#pragma once

#include <optional>
#include <string>

#include "repairs/ReadAt.h"

// A resolution in libvips's unit.
struct PixelsPerMillimetre {
    double x = 0;
    double y = 0;
};

// The resolution the first directory states, in inches or centimetres (a ResolutionUnit of 1
// states only the pixels' shape); none when it states none.
std::optional<PixelsPerMillimetre> tiffResolution(const ReadAt& readAt);

// The same of an EXIF block, which may start with the "Exif\0\0" of a JPEG segment.
std::optional<PixelsPerMillimetre> exifResolution(const std::string& block);
