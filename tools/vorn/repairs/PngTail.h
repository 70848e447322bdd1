// What libvips 8.14's PNG writer gets wrong, mended at the end of the file it wrote: it
// writes the EXIF block twice, before and after the image data (a PNG may hold one eXIf), and
// it keeps only the text chunks it read before the image data, all written as zTXt (see
// PngChunks.h). The copy after the image data goes, and the input's own text chunks, as they
// were stored, go before the image data, which moves later in the file only when there is
// such text.
// Unneeded once a PNG that libvips writes from an image with EXIF holds one eXIf chunk
// (`pngcheck -v` lists the chunks) and a PNG's text chunks come through `vips copy` as stored.
#pragma once

#include <string>
#include <vector>

#include "repairs/PngChunks.h"

// Mends the PNG file as above; false when it is not a PNG that libvips could have written.
bool mendPngTail(const std::string& file, const std::vector<PngChunk>& texts);
