// The few fields of an EXIF block's first directory that vorn reads itself: its resolution,
// which libvips 8.14's WebP and HEIF readers do not take from it (they give 1 pixel per
// millimetre), and its orientation, for a writer of vorn's own that copies the block as it is.
// The block comes from the file: every read is bounds-checked, and a block that does not parse
// has no fields.
// Unneeded for the resolution once `vipsheader -a` on a WebP whose EXIF says 300 dpi gives an
// xres of 11.8.
#pragma once

#include <optional>
#include <string>

// A resolution in libvips's unit.
struct PixelsPerMillimetre {
    double x = 0;
    double y = 0;
};

// The resolution the block states, in inches or centimetres (a ResolutionUnit of 1 states
// only the pixels' shape); none when it states none. block may start with the "Exif\0\0" of a
// JPEG segment.
std::optional<PixelsPerMillimetre> exifResolution(const std::string& block);

// The Orientation field, 1 (upright) when the block has none.
int exifOrientation(const std::string& block);
