// The few fields of a TIFF structure's first directory, a TIFF file's or an EXIF block's, that
// vorn reads itself: the resolution, to tell whether a TIFF states one or only its pixels'
// shape (libvips 8.14 reads a unit of none as inches), and because libvips 8.14's WebP and HEIF
// readers do not take it from their EXIF (they give 1 pixel per millimetre). The bytes come from
// the file: every read is bounds-checked, and a structure that does not parse has no fields.
// Unneeded for the EXIF resolution once `vipsheader -a` on a WebP whose EXIF says 300 dpi
// gives an xres of 11.8.
#pragma once

#include <optional>
#include <string>

#include "repairs/ReadAt.h"

// A resolution as a file states it: in pixels per millimetre, libvips's unit; or, where the
// file states only the pixels' shape (in no unit: a TIFF or EXIF ResolutionUnit of 1, a pHYs or
// JFIF unit of 0), its two numbers as stored, whose ratio is that shape.
struct Resolution {
    double x = 0;
    double y = 0;
    bool shapeOnly = false;
};

// The resolution the first directory states, in inches or centimetres, or the pixels' shape
// where its ResolutionUnit is 1 and they are not square; none when it states neither.
std::optional<Resolution> tiffResolution(const ReadAt& readAt);

// The same of an EXIF block, which may start with the "Exif\0\0" of a JPEG segment.
std::optional<Resolution> exifResolution(const std::string& block);

// The pixels' shape that two numbers in no unit state; none for square pixels, which is what
// a file that states nothing means too, or for numbers that are not both positive.
std::optional<Resolution> shapeOf(double x, double y);
