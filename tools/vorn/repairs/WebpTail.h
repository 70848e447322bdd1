// What libvips 8.14's WebP writer gets wrong, mended at the end of the file it wrote: it stores
// the EXIF block with the "Exif" header of a JPEG's APP1 segment, where a WebP EXIF chunk
// starts at the TIFF header. The metadata chunks after the image data are rewritten without
// that header; the image data does not move.
// Unneeded once the EXIF chunk of a WebP that libvips writes starts with "II*" or "MM"
// (`webpmux -get exif`) rather than "Exif".
#pragma once

#include <string>

// Mends the WebP file as above; false when it is not a WebP that libvips could have written.
bool mendWebpTail(const std::string& file);
