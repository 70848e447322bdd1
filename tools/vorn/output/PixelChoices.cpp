#include "output/PixelChoices.h"

#include <cstring>
#include <string>

#include "Failure.h"
#include "LibvipsGlue.h"
#include "input/ExifOrientation.h"
#include "output/PngWriter.h"
#include "repairs/TiffEncoding.h"
#include "repairs/TiffFields.h"

namespace {

uint32_t sampleOf(const uint8_t* pixel, int32_t plane, int32_t bytesPerSample) {
    if (bytesPerSample == 1) {
        return pixel[plane];
    }
    uint16_t wide;
    std::memcpy(&wide, pixel + 2 * plane, 2);
    return wide;
}

// True when any pixel is as `is` says, given its samples; pixels are visited row by row.
template <typename Test>
bool anyPixel(const Picture& picture, Test is) {
    const PictureShape& shape = picture.shape;
    size_t pixelBytes = picture.pixels.pixelBytes();
    for (int32_t y = 0; y < picture.pixels.height(); ++y) {
        const uint8_t* pixel = picture.pixels.row(y);
        for (int32_t x = 0; x < shape.width; ++x, pixel += pixelBytes) {
            if (is(pixel)) {
                return true;
            }
        }
    }
    return false;
}

bool holdsPartialTransparency(const Picture& picture) {
    const PictureShape& shape = picture.shape;
    uint32_t opaque = shape.bytesPerSample == 2 ? 65535 : 255;
    return shape.hasAlpha && anyPixel(picture, [&](const uint8_t* pixel) {
               uint32_t alpha = sampleOf(pixel, shape.planes - 1, shape.bytesPerSample);
               return alpha != 0 && alpha != opaque;
           });
}

bool holdsColourUnderFullTransparency(const Picture& picture) {
    const PictureShape& shape = picture.shape;
    return shape.hasAlpha && anyPixel(picture, [&](const uint8_t* pixel) {
               if (sampleOf(pixel, shape.planes - 1, shape.bytesPerSample) != 0) {
                   return false;
               }
               for (int32_t plane = 0; plane + 1 < shape.planes; ++plane) {
                   if (sampleOf(pixel, plane, shape.bytesPerSample) != 0) {
                       return true;
                   }
               }
               return false;
           });
}

// GIF: transparency all or nothing, refused otherwise; exact where every page fits a colour
// table (transparent black taking an entry of each where the picture has alpha), else
// quantised by libvips.
void chooseGif(PixelChoices& choices, const Picture& picture) {
    if (holdsPartialTransparency(picture)) {
        throw Failure{exitFileError, choices.plan.outputName,
                      "GIF holds only pixels that are fully transparent or opaque, and the input "
                      "has partly transparent ones; write PNG, TIFF or WebP to keep them"};
    }
    PaletteEntries first;
    if (picture.shape.hasAlpha) {
        first.push_back(transparentBlack);
    }
    if (std::optional<std::vector<PaletteEntries>> palettes = pagePalettes(picture, first, true)) {
        choices.gifPalettes = std::move(*palettes);
        choices.plan.encoder = WritePlan::Encoder::exactGif;
        choices.plan.exact = true;
        choices.plan.keepsHiddenColour = false;  // GIF has no colour there
    }
}

// Lossless WebP: the writer replaces the colour of fully transparent pixels, which is no loss
// only where there is none.
void chooseLosslessWebp(PixelChoices& choices, const Picture& picture) {
    if (holdsColourUnderFullTransparency(picture)) {
        throw Failure{exitFileError, choices.plan.outputName,
                      "lossless WebP does not keep the colour of fully transparent pixels, and "
                      "the input has colour there; write PNG or TIFF to keep it"};
    }
    choices.plan.keepsHiddenColour = false;  // there is none to keep
}

// A palette PNG's mirror stays a palette PNG where its own palette holds every pixel: always,
// unless its EXIF turned it (the block, which vorn's writer copies as it is, would then say
// so wrongly, and libvips's writer rewrites it).
void choosePalettePng(PixelChoices& choices, const Picture& picture) {
    const PictureShape& shape = picture.shape;
    bool eightBitColour = shape.bytesPerSample == 1 && !shape.isGray();
    if (picture.storedForm.png.isPalette() && eightBitColour && shape.pageCount == 1 &&
        exifOrientation(blobField(picture.metadata, VIPS_META_EXIF_NAME)) == 1 &&
        holdsEveryPixel(storedPalette(picture.storedForm.png), picture)) {
        choices.plan.encoder = WritePlan::Encoder::palettePng;
    }
}

// Any other PNG goes through the same writer as its samples where libvips's would add only its
// set-up: one page, 8 or 16 bits a sample. libvips packs low gray depths itself, and rewrites an
// EXIF block (its orientation and resolution tags), which vorn's writer copies as it is.
void chooseSamplePng(PixelChoices& choices, const Picture& picture) {
    if (choices.plan.encoder == WritePlan::Encoder::libvips && picture.shape.pageCount == 1 &&
        !isLowGrayDepth(picture.shape, picture.storedForm) &&
        blobField(picture.metadata, VIPS_META_EXIF_NAME).empty()) {
        choices.plan.encoder = WritePlan::Encoder::samplePng;
    }
}

}  // namespace

PixelChoices choosePixelEncoding(const WritePlan& plan, const Picture& picture) {
    PixelChoices choices{plan, {}};
    if (plan.saverKey == "gif") {
        chooseGif(choices, picture);
    } else if (plan.saverKey == "webp" && plan.exact) {
        chooseLosslessWebp(choices, picture);
    } else if (plan.saverKey == "png") {
        choosePalettePng(choices, picture);
        chooseSamplePng(choices, picture);
    }
    return choices;
}
