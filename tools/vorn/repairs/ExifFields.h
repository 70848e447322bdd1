// The few fields of an EXIF block's first directory that vorn reads itself: its orientation,
// for a writer of vorn's own that copies the block as it is. The block comes from the file:
// every read is bounds-checked, and a block that does not parse has no fields.
#pragma once

#include <string>

// The Orientation field, 1 (upright) when the block has none. block may start with the
// "Exif\0\0" of a JPEG segment.
int exifOrientation(const std::string& block);
