// GIF written through giflib, for a picture whose pages already fit GIF's palettes: libvips
// 8.14's writer quantises every picture, and changes colours even of one that holds no more
// than 256. Each page is a frame with a colour table of its own colours; fully transparent
// pixels take index 0, transparent black, in every frame of a picture with alpha, and such a
// frame is disposed of to the background, so that no frame shows through the next. The pages'
// delays and the loop count are libvips's fields ("delay", "loop"), written as its writer
// writes them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "output/Palette.h"
#include "run/Picture.h"

// Writes the picture through descriptor from the start of the file, the page palettes made by
// pagePalettes (transparent black first where the picture has alpha). Throws Failure, naming
// outputName, when the file cannot be written.
void writeExactGif(const Picture& picture, const std::vector<PaletteEntries>& palettes,
                   int descriptor, const std::string& outputName,
                   const std::function<void(int percent)>& onProgress);
