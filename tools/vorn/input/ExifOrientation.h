// The orientation tag of an EXIF block, as a JPEG's APP1 segment carries it ("Exif" and two
// zero bytes, then a TIFF header and its first directory) or without that header, as other
// formats store it: read, and set to upright where it lies. The block comes from the input
// file, so every read is bounds-checked, and setting the tag changes only its own two value
// bytes.
#pragma once

#include <optional>
#include <string>

// True for an APP1 segment's data that starts as an EXIF block does.
bool isExifSegment(const std::string& data);

// The orientation the block's first directory gives, 1 to 8; 1 when it gives none, or a value
// out of that range, as libvips reads it.
int exifOrientation(const std::string& data);

// The block with its orientation set to 1, or nothing when it holds no orientation tag.
std::optional<std::string> withUprightExifOrientation(const std::string& data);
