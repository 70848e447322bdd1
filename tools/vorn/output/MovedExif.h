// An EXIF block made to describe the picture written rather than the one stored, where the
// picture has moved (its orientation applied, mirrored): a transposition swaps its pixel
// dimensions (PixelXDimension and PixelYDimension, in the Exif directory), and its thumbnail
// (IFD1's JPEG) is moved as the picture was, through libjpeg-turbo's lossless transform, the
// partial MCUs at a reversed edge trimmed as jpegtran -trim does. No other EXIF data moves: the
// thumbnail is written back where it lay when it fits its old room, else just past the block's
// end (IFD1's offset and length set to the new ones, the old room zeroed either way); a
// thumbnail that fits neither or cannot be moved loses its pointer (IFD1 is unlinked, its bytes
// zeroed), so that no viewer shows the unmirrored picture. The block comes from the input:
// every read is bounds-checked, and a block that does not parse is left as it is.
#pragma once

#include <optional>
#include <string>

#include "lossless/LosslessMove.h"

// The block (with or without the "Exif\0\0" of a JPEG segment) with its thumbnail moved by
// move; none for move drops the thumbnail, which cannot show the picture written (only a
// rectangle of it was mirrored).
std::string withMovedThumbnail(const std::string& block, const std::optional<LosslessMove>& move);

// The block with PixelXDimension and PixelYDimension swapped, as a transposition asks.
std::string withSwappedDimensions(const std::string& block);

// The thumbnail's JPEG bytes as the block points to them; empty when it has none.
std::string exifThumbnail(const std::string& block);
