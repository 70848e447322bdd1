// What libvips 8.14's PNG writer gets wrong, mended in the file it wrote: it writes the EXIF
// block twice, before and after the image data (a PNG may hold one eXIf), it keeps only the
// text chunks it read before the image data, all written as zTXt (see PngChunks.h), and it
// writes a pHYs chunk in pixels per metre whatever the input stated (see StatedResolution.h).
// The copy after the image data goes, the input's own text chunks, as they were stored, go
// before the image data, and the pHYs chunk goes where no resolution is to be stated, or states
// the pixels' shape in no unit where only that is; the image data moves in the file only where
// the chunks before it change size.
// Unneeded once a PNG that libvips writes from an image with EXIF holds one eXIf chunk
// (`pngcheck -v` lists the chunks), a PNG's text chunks come through `vips copy` as stored, and
// a PNG without pHYs comes through without one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "repairs/PngChunks.h"
#include "repairs/TiffFields.h"

// Mends the PNG file as above for the resolution to be stated; false when it is not a PNG that
// libvips could have written.
bool mendPngTail(const std::string& file, const std::vector<PngChunk>& texts,
                 const std::optional<Resolution>& resolution);
