// What libvips 8.14 makes of a file's resolution, mended so that the output states what the
// input states. libvips gives every image one: 72 dpi to a PNG without pHYs and a JPEG without
// JFIF units, 1 pixel per millimetre (25.4 dpi) to formats that hold none and to a WebP or
// HEIF whose EXIF states one (their readers do not look); it takes a JPEG's EXIF resolution
// over its JFIF header's, a unit of none included, and reads no pixels' shape (a pHYs or JFIF
// unit 0, a TIFF ResolutionUnit 1); and its PNG, JPEG, WebP, HEIF, AVIF and TIFF writers write
// one. Where the input states a resolution or a shape in its own header (StoredForm.h), that is
// written, the header winning over its EXIF; else its EXIF's; where it states none, none is: no
// pHYs in a PNG, and in EXIF and TIFF the unit "none" at 1:1, which says the pixels are square
// and nothing of their size. A shape is written in no unit: pHYs unit 0, EXIF and TIFF
// ResolutionUnit 1, with its own two numbers.
// Unneeded once `vips copy` writes no pHYs for a PNG without one and none for a JPEG whose
// JFIF header has no units, keeps a pHYs of unit 0 and a JPEG's JFIF density over its EXIF's
// (`vipsheader -a`), and reads a WebP's EXIF resolution (`vipsheader -a` gives its xres).
#pragma once

#include <vips/vips8>

#include <optional>
#include <string>

#include "repairs/StoredForm.h"
#include "repairs/TiffFields.h"

// The resolution the input states, from its stored form and metadata (libvips's reading and
// its EXIF block); none where it states none. metadata may be none (the built-in sample).
std::optional<Resolution> statedResolution(const StoredForm& form, const vips::VImage& metadata);

// The image with the resolution libvips's writers are to write: the one stated, a shape's
// numbers in the unit none, or 1:1 in the unit none.
vips::VImage withResolution(const vips::VImage& image, const std::optional<Resolution>& resolution);

// A shape's two numbers as whole numbers for a pHYs chunk, in the same ratio: as they are where
// they are whole, else scaled by 1000 and rounded.
struct WholeShape {
    uint32_t x, y;
};
WholeShape wholeShapeOf(const Resolution& shape);

// Mends a TIFF that libvips wrote with a resolution in a unit where none, or only a shape, is
// to be stated: every directory's ResolutionUnit says none, and its X and Y resolutions are the
// shape's, or 1. False when the file is not a TIFF that libvips could have written.
bool mendTiffResolution(const std::string& file, const std::optional<Resolution>& shape);
