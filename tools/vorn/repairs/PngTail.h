// What libvips 8.14's PNG writer gets wrong, mended at the end of the file it wrote: it
// writes the EXIF block twice, before and after the image data (a PNG may hold one eXIf), and
// stores UTF-8 text in zTXt chunks, which hold Latin-1. The copy after the image data goes,
// and the UTF-8 text it was not given goes in iTXt chunks before the image data, which moves
// later in the file only when there is such text.
// Unneeded once a PNG that libvips writes from an image with EXIF holds one eXIf chunk
// (`pngcheck -v` lists the chunks) and UTF-8 text comes out in iTXt chunks.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Key and value of a PNG text chunk.
using PngText = std::pair<std::string, std::string>;

// True when the text must go in an iTXt chunk: valid UTF-8 beyond ASCII.
bool needsInternationalText(const std::string& text);

// Mends the PNG file as above; false when it is not a PNG that libvips could have written.
bool mendPngTail(const std::string& file, const std::vector<PngText>& internationalTexts);
