// What the mirrored pixels decide about their write, where the header could not tell; settled
// before a byte is written. An output that would lose what they hold is refused: GIF holds
// only pixels fully transparent or opaque, and lossless WebP no colour under fully transparent
// pixels (libvips 8.14 cannot keep it). A picture whose colours fit its format's palettes is
// written exactly, by vorn's own writers where libvips's cannot (GifWriter.h, PngWriter.h); other
// PNGs of one page by vorn's PNG writer too, which spares a small picture libvips's set-up.
#pragma once

#include <vector>

#include "output/Palette.h"
#include "output/Writers.h"
#include "run/Picture.h"

struct PixelChoices {
    WritePlan plan;                           // the plan, its writer and exactness settled
    std::vector<PaletteEntries> gifPalettes;  // each page's, for the exact GIF writer
};

// Throws Failure when the output would lose what the pixels hold.
PixelChoices choosePixelEncoding(const WritePlan& plan, const Picture& picture);
