// PNG files through libpng: gray, gray with alpha, RGB and RGBA at 8 or 16 bits; palettes,
// low bit depths and transparency chunks are expanded to one of those on reading.
#pragma once

#include "Picture.h"

Picture readPng(const std::string& path);
void writePng(const std::string& path, const Picture& picture);
