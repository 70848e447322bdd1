// The input's metadata as each libvips writer stores it without damage: IPTC records in the
// form the JPEG or TIFF writer needs (other writers store none), dropped when they do not
// parse; and for PNG, no text fields, which libvips 8.14 would write as zTXt: the input's own
// text chunks are written as they were stored instead (see PngTail.h).
// Unneeded with the repairs it gathers (IptcBlock.h, PngTail.h).
#pragma once

#include <vips/vips8>

#include <string>

// Fits image's metadata to the writer (a saver's short name, e.g. "png").
void fitMetadataTo(vips::VImage& image, const std::string& saverKey);
