// vorn's own PNG writer, through libpng into the output's descriptor. A palette PNG's mirror
// keeps the input's own palette, transparency entries and bit depth (libvips 8.14 expands a
// palette to RGB or RGBA, and its writer's palette mode quantises); other pictures are written
// as their 8- or 16-bit gray or RGB samples, with or without alpha, without libvips's set-up of
// an operation and its threads, which cost a small picture several times its encoding. Either
// way the file holds the metadata a PNG output keeps: the ICC profile, EXIF, XMP, the text
// chunks as stored and the resolution, as libvips's writer with repairs/PngTail.h gives it.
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

struct PngSettings {
    int zlibLevel = 6;                     // libvips's own default
    std::optional<Resolution> resolution;  // a pHYs chunk where there is one
    // The stored palette, each pixel its index; every pixel's colour must be in it
    // (holdsEveryPixel). Else the samples: one page, 8 or 16 bits.
    bool palette = false;
    std::string exif;  // the EXIF block written, as libvips holds it; empty for none
};

// Writes the picture through descriptor from the start of the file. Throws Failure, naming
// outputName, when the file cannot be written.
void writePng(const Picture& picture, const PngSettings& settings, int descriptor,
              const std::string& outputName, const std::function<void(int percent)>& onProgress);
