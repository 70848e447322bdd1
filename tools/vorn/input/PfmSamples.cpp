/*
 * Recognises a PFM by its loader and sample format, then turns its floats into integer samples.
 * The checks run in order, first for readable data, then NaN, range and grid, each throwing
 * Failure. Only then is the conversion built, with the bit depth the grid test found.
 */
#include "input/PfmSamples.h"

#include <cmath>

#include "Failure.h"
#include "LibvipsGlue.h"

using vips::VImage;

namespace {

const char filterTakes[] = "; the filter takes 8- or 16-bit gray or RGB, with or without alpha";

// How far the samples lie from the nearest step of a grid of top + 1 levels, at most. A float
// written from an integer sample lies within a few thousandths of a step of it.
double offGrid(const VImage& floats, double top) {
    VImage scaled = floats.linear(top, 0.0);
    return (scaled - scaled.rint()).abs().max();
}

}  // namespace

// The prefix match also takes ppmload's buffer and source variants; the float format sets a PFM
// apart from the integer PNM files they load.
bool isPfm(const VImage& image, const std::string& loader) {
    return nicknameOf(loader).rfind("ppmload", 0) == 0 && image.format() == VIPS_FORMAT_FLOAT;
}

VImage pfmAsIntegers(const VImage& floats, const std::string& name) {
    double lowest = 0, highest = 0;
    bool numbers = true;
    try {
        lowest = floats.min();
        highest = floats.max();
        numbers = (floats != floats).max() == 0;  // a NaN is no number, nor equal to itself
    } catch (const vips::VError&) {
        // Empties libvips's global error buffer, so this message does not turn up in a later
        // error.
        vips_error_clear();
        throw Failure{exitFileError, name,
                      "cannot be read as PFM: the image data is damaged or cut short"};
    }
    if (!numbers) {
        throw Failure{
            exitFileError, name,
            "has floating-point samples that are not numbers (NaN)" + std::string(filterTakes)};
    }
    if (!(lowest >= 0.0 && highest <= 1.0)) {
        throw Failure{exitFileError, name,
                      "has floating-point samples outside 0 to 1 (high dynamic range), which 8 "
                      "or 16 bits cannot hold" +
                          std::string(filterTakes)};
    }
    // In grid steps: a sample of 0.5 gives 127.5 and 32767.5, half a step off both grids, and is
    // refused.
    constexpr double mostOffGrid = 0.01;
    // 8 bits must be tried first: 65535 is 255 * 257, so every 8-bit level also lies on the 16-bit
    // grid.
    bool eightBits = offGrid(floats, 255.0) < mostOffGrid;
    if (!eightBits && !(offGrid(floats, 65535.0) < mostOffGrid)) {
        throw Failure{exitFileError, name,
                      "has floating-point samples between the steps of 8 and 16 bits, which "
                      "cannot be held without rounding" +
                          std::string(filterTakes)};
    }
    bool gray = floats.bands() < 3;
    VipsInterpretation kind = eightBits
                                  ? (gray ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB)
                                  : (gray ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_RGB16);
    // Rounding must precede the cast, which truncates: 0.50196 * 255 is 127.9998, which would
    // become 127 instead of 128.
    return floats.flip(VIPS_DIRECTION_VERTICAL)
        .linear(eightBits ? 255.0 : 65535.0, 0.0)
        .rint()
        .cast(eightBits ? VIPS_FORMAT_UCHAR : VIPS_FORMAT_USHORT)
        .copy(VImage::option()->set("interpretation", kind));
}
