// The colours of a picture's pages as palettes of at most 256 entries, for the writers that
// store a palette index per pixel (GIF, palette PNG), and for telling whether a picture fits
// one. A colour is a pixel as 8-bit RGBA: gray as three equal samples, 16-bit samples by their
// top 8 bits (what those formats hold), no alpha as opaque.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "run/Picture.h"

using Colour = uint32_t;  // red in the lowest byte, then green, blue and alpha

constexpr Colour transparentBlack = 0;

class Palette {
public:
    Palette() = default;
    // The entries in this order; a colour listed twice is found at its first index.
    explicit Palette(const std::vector<Colour>& entries);

    // Adds a colour not in the palette yet; false when the palette is full.
    bool add(Colour colour);
    // The colour's index, or -1 when the palette does not hold it.
    int indexOf(Colour colour) const;
    const std::vector<Colour>& entries() const { return entries_; }

private:
    std::vector<Colour> entries_;
    std::unordered_map<Colour, uint8_t> indices_;
};

// The colours of row y, one per pixel. Where noColourUnderFullTransparency, every fully
// transparent pixel is transparent black, as a format that keeps no colour there reads back.
void rowColours(const Picture& picture, int32_t y, bool noColourUnderFullTransparency,
                std::vector<Colour>& colours);

// A palette's entries, as a page's are kept until it is written: a picture of thousands of
// pages holds a kilobyte for each, not a lookup table.
using PaletteEntries = std::vector<Colour>;

// Each page's colours, in the order they first appear, after the colours every palette starts
// with; none when a page has more than 256.
std::optional<std::vector<PaletteEntries>> pagePalettes(const Picture& picture,
                                                        const PaletteEntries& firstColours,
                                                        bool noColourUnderFullTransparency);

// True when the palette holds every pixel's colour.
bool holdsEveryPixel(const Palette& palette, const Picture& picture);
