// What libvips 8.14 makes of a file's resolution, mended so that the output states what the
// input states. libvips gives every image one: 72 dpi to a PNG without pHYs and a JPEG without
// JFIF units, 1 pixel per millimetre (25.4 dpi) to formats that hold none and to a WebP or
// HEIF whose EXIF states one (their readers do not look); and its PNG, JPEG, WebP, HEIF, AVIF
// and TIFF writers write one. Where the input states a resolution (StoredForm.h, or in its
// EXIF) that is written; where it states none, none is: no pHYs in a PNG, and in EXIF and TIFF
// the unit "none" at 1:1, which says the pixels are square and nothing of their size.
// Unneeded once `vips copy` writes no pHYs for a PNG without one and none for a JPEG whose
// JFIF header has no units, and reads a WebP's EXIF resolution (`vipsheader -a` gives its xres).
#pragma once

#include <vips/vips8>

#include <optional>
#include <string>

#include "repairs/StoredForm.h"
#include "repairs/TiffFields.h"

// The resolution the input states, from its stored form and metadata (libvips's reading and
// its EXIF block); none where it states none. metadata may be none (the built-in sample).
std::optional<PixelsPerMillimetre> statedResolution(const StoredForm& form,
                                                    const vips::VImage& metadata);

// The image with the resolution libvips's writers are to write: the one stated, or 1:1 in the
// unit none.
vips::VImage withResolution(const vips::VImage& image,
                            const std::optional<PixelsPerMillimetre>& resolution);

// Mends a TIFF that libvips wrote without a resolution to write: every directory's
// ResolutionUnit says none, and its X and Y resolutions 1. False when the file is not a TIFF
// that libvips could have written.
bool mendTiffResolution(const std::string& file);
