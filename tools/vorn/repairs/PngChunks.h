// What a PNG's chunks hold that libvips 8.14 does not report or does not keep, read from the
// stored bytes: the palette and its transparency (libvips expands a palette image to RGB or
// RGBA, and writes it back so), every text chunk wherever it lies (libvips reads only those
// before the image data, and writes them all as zTXt, without iTXt's language tags), and
// the resolution or pixels' shape a pHYs chunk states (libvips gives a PNG without one 72
// dpi, and reads no shape). The bytes come from outside: every read is bounds-checked, and the text
// kept is bounded. Unneeded, part by part, once `vips copy in.png out.png` keeps a palette PNG a
// palette PNG
// (`pngcheck` says "palette"), keeps a tEXt chunk that follows IDAT and an iTXt chunk's language
// tag (`pngcheck -t`), and writes no pHYs for an input without one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "repairs/ReadAt.h"
#include "repairs/TiffFields.h"

// Text is held in memory until it is written: a run keeps this much of it, in this many chunks.
constexpr uint64_t mostPngTextBytes = uint64_t(16) << 20;
constexpr size_t mostPngTexts = 4096;

// A chunk's type and data, as stored (its length and CRC follow from them).
struct PngChunk {
    std::string type;
    std::string data;
};

struct PngFacts {
    int colourType = -1;          // IHDR's colour type; -1 for a file that is no PNG
    int bitDepth = 0;             // IHDR's bit depth
    std::string palette;          // PLTE's data: red, green, blue for each entry
    std::string paletteAlpha;     // tRNS's data for a palette image: an alpha for each entry
    std::vector<PngChunk> texts;  // tEXt, zTXt and iTXt but the XMP packet, in file order
    bool textsComplete = true;    // false: more text than vorn keeps, so some is left out
    // pHYs in pixels per metre, or in no unit the pixels' shape where they are not square
    std::optional<Resolution> resolution;

    bool isPalette() const { return colourType == 3 && !palette.empty(); }
};

// The facts of the PNG that readAt reads; the empty facts for any other file.
PngFacts pngFactsOf(const ReadAt& readAt);

// The bytes of the text chunks' data kept.
uint64_t pngTextBytes(const PngFacts& facts);

// The whole chunk as stored: length, type, data and CRC.
std::string pngChunkBytes(const PngChunk& chunk);
