// The input's metadata as each libvips writer stores it without damage: IPTC records in the
// form the JPEG or TIFF writer needs (other writers store none), dropped when they do not
// parse; and for PNG, the UTF-8 text that libvips 8.14 would write as Latin-1, taken out to be
// written as iTXt (see PngTail.h).
// Unneeded with the repairs it gathers (IptcBlock.h, PngTail.h).
#pragma once

#include <vips/vips8>

#include <string>
#include <vector>

#include "repairs/PngTail.h"

// Fits image's metadata to the writer (a saver's short name, e.g. "png"); returns the text
// taken out for iTXt chunks.
std::vector<PngText> fitMetadataTo(vips::VImage& image, const std::string& saverKey);
