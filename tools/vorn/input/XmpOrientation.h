// The orientation an XMP packet carries (tiff:Orientation, as an attribute or an element), set
// to upright. The packet comes from the input file: it is scanned once, front to back, with no
// recursion and no backtracking, whatever runs of spaces or digits it holds.
#pragma once

#include <string>

// The packet with every tiff:Orientation value that is a whole number made "1"; anything else
// in it is left byte for byte as it was.
std::string withUprightXmpOrientation(const std::string& packet);
