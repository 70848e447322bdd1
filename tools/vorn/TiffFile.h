// TIFF files through libtiff: 8- or 16-bit unsigned samples, gray or RGB stored contiguously
// in strips, optionally with one alpha sample. CMYK, floating point, palettes and separate
// planes are refused with their cause.
#pragma once

#include "Picture.h"

Picture readTiff(const std::string& path);
void writeTiff(const std::string& path, const Picture& picture);
