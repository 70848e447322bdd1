/*
 * Turns pixels into packed 8-bit RGBA colours and matches them against palettes. Both
 * whole-picture functions go through rowColours, which refills a buffer they own for each row.
 * pagePalettes then grows a fresh palette per page from those colours, while holdsEveryPixel only
 * looks them up in a palette it never changes.
 */
#include "output/Palette.h"

#include <cstring>

namespace {

constexpr size_t mostEntries = 256;

uint32_t sampleAt(const uint8_t* pixel, int32_t plane, int32_t bytesPerSample) {
    if (bytesPerSample == 1) {
        return pixel[plane];
    }
    // Copied out because a cast pointer could break alignment and aliasing rules. The shift drops
    // the low byte without rounding: 0x12FF gives 0x12.
    uint16_t wide;
    std::memcpy(&wide, pixel + 2 * plane, 2);
    return wide >> 8;
}

}  // namespace

Palette::Palette(const std::vector<Colour>& entries) : entries_(entries) {
    // Walks backwards so that the lowest index is stored last: for A, B, A, colour A gets 2, then
    // 0.
    for (size_t index = entries.size(); index-- > 0;) {
        indices_[entries[index]] = uint8_t(index);
    }
}

bool Palette::add(Colour colour) {
    if (indices_.count(colour) != 0) {
        return true;
    }
    // Tested after the lookup, so a full palette still accepts a colour it holds. Index 255, the
    // last given out, is also the largest a uint8_t takes.
    if (entries_.size() == mostEntries) {
        return false;
    }
    indices_.emplace(colour, uint8_t(entries_.size()));
    entries_.push_back(colour);
    return true;
}

int Palette::indexOf(Colour colour) const {
    auto found = indices_.find(colour);
    return found == indices_.end() ? -1 : found->second;
}

void rowColours(const Picture& picture, int32_t y, bool noColourUnderFullTransparency,
                std::vector<Colour>& colours) {
    const PictureShape& shape = picture.shape;
    const uint8_t* pixel = picture.pixels.row(y);
    size_t pixelBytes = picture.pixels.pixelBytes();
    colours.resize(size_t(shape.width));
    for (int32_t x = 0; x < shape.width; ++x, pixel += pixelBytes) {
        uint32_t red = sampleAt(pixel, 0, shape.bytesPerSample);
        bool gray = shape.isGray();
        uint32_t green = gray ? red : sampleAt(pixel, 1, shape.bytesPerSample);
        uint32_t blue = gray ? red : sampleAt(pixel, 2, shape.bytesPerSample);
        uint32_t alpha =
            shape.hasAlpha ? sampleAt(pixel, shape.planes - 1, shape.bytesPerSample) : 255;
        // Alpha is already cut to 8 bits here, so a 16-bit alpha below 256 counts as fully
        // transparent.
        bool hidden = alpha == 0 && noColourUnderFullTransparency;
        colours[size_t(x)] =
            hidden ? transparentBlack : red | green << 8 | blue << 16 | alpha << 24;
    }
}

std::optional<std::vector<PaletteEntries>> pagePalettes(const Picture& picture,
                                                        const PaletteEntries& firstColours,
                                                        bool noColourUnderFullTransparency) {
    const PictureShape& shape = picture.shape;
    std::vector<PaletteEntries> palettes;
    std::vector<Colour> colours;
    for (int32_t page = 0; page < shape.pageCount; ++page) {
        Palette palette(firstColours);
        // Pages lie one below another: with a pageHeight of 100, page 2 covers rows 200 to 299.
        for (int32_t y = page * shape.pageHeight; y < (page + 1) * shape.pageHeight; ++y) {
            rowColours(picture, y, noColourUnderFullTransparency, colours);
            for (size_t x = 0; x < colours.size(); ++x) {
                // Neighbours mostly share a colour: the palette is searched only where it changes.
                bool repeated = x > 0 && colours[x] == colours[x - 1];
                if (!repeated && !palette.add(colours[x])) {
                    return std::nullopt;
                }
            }
        }
        palettes.push_back(palette.entries());
    }
    return palettes;
}

bool holdsEveryPixel(const Palette& palette, const Picture& picture) {
    std::vector<Colour> colours;
    for (int32_t y = 0; y < picture.pixels.height(); ++y) {
        // Passing false keeps the colour under transparent pixels, so that it too must be in the
        // palette.
        rowColours(picture, y, false, colours);
        for (Colour colour : colours) {
            if (palette.indexOf(colour) < 0) {
                return false;
            }
        }
    }
    return true;
}
