// A palette PNG written through libpng, for a palette PNG input: libvips 8.14 expands a
// palette to RGB or RGBA, and its writer's palette mode quantises, so the mirror of a palette
// PNG came out several times larger, or with colours changed. The output holds the input's own
// palette and transparency entries, at its bit depth, each pixel's index into them, and the
// metadata a PNG output keeps: the ICC profile, EXIF, XMP, the text chunks and the resolution.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "output/Palette.h"
#include "repairs/TiffFields.h"
#include "run/Picture.h"

// The palette of the PNG input the picture was read from: each entry's colour, with its alpha
// from the transparency entries (opaque past them).
Palette storedPalette(const PngFacts& png);

struct PalettePngSettings {
    int zlibLevel = 6;                              // libvips's own default
    std::optional<PixelsPerMillimetre> resolution;  // a pHYs chunk where there is one
};

// Writes the picture through descriptor from the start of the file; every pixel's colour must be
// in the stored palette (holdsEveryPixel). Throws Failure, naming outputName, when the file
// cannot be written.
void writePalettePng(const Picture& picture, const PalettePngSettings& settings, int descriptor,
                     const std::string& outputName,
                     const std::function<void(int percent)>& onProgress);
