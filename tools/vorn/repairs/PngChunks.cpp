/*
 * Collects from a PNG the header facts, palette, resolution and text chunks that vorn needs, and
 * serialises a chunk for writing. pngFactsOf walks the chunks up to IEND or the first failed read.
 * For each one, wanted decides by type and length whether to load it, readChunk loads it and
 * checks its CRC, and takeChunk files it in the facts. A running total of text bytes passes
 * through these steps to cap what is held, and textsComplete turns false once a text is left out
 * for the caps.
 */
#include "repairs/PngChunks.h"

#include <zlib.h>

#include <cstring>

#include "repairs/TiffReader.h"

namespace {

constexpr uint64_t signatureBytes = 8;
constexpr uint64_t largestPalette = 3 * 256;

// An array rather than a pointer, so that sizeof counts the closing zero, which in the chunk ends
// the keyword. A longer keyword that merely starts the same does not match.
const char xmpKeyword[] = "XML:com.adobe.xmp";

bool isText(const std::string& type) { return type == "tEXt" || type == "zTXt" || type == "iTXt"; }

std::string bigEndianBytes(uint32_t value) {
    return {char(value >> 24), char(value >> 16 & 0xff), char(value >> 8 & 0xff),
            char(value & 0xff)};
}

// The CRC covers the type and the data but not the length field. The type must hold four bytes.
uint32_t crcOf(const PngChunk& chunk) {
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.type.data()), 4);
    return uint32_t(
        crc32(crc, reinterpret_cast<const Bytef*>(chunk.data.data()), uInt(chunk.data.size())));
}

// The chunk's data, and whether its CRC holds: a damaged chunk is one no reader takes.
bool readChunk(const ReadAt& readAt, uint64_t at, uint64_t length, PngChunk* chunk) {
    // The length comes from the file, so wanted must have bounded it before this allocation.
    chunk->data.resize(size_t(length));
    uint8_t crc[4];
    if (readAt(at + 8, reinterpret_cast<uint8_t*>(chunk->data.data()), size_t(length)) !=
            size_t(length) ||
        readAt(at + 8 + length, crc, 4) != 4) {
        return false;
    }
    uint32_t stored =
        uint32_t(crc[0]) << 24 | uint32_t(crc[1]) << 16 | uint32_t(crc[2]) << 8 | uint32_t(crc[3]);
    return stored == crcOf(*chunk);
}

// The XMP packet is read and written by libvips (and made upright by vorn), not copied.
bool isXmpPacket(const PngChunk& chunk) {
    return chunk.type == "iTXt" &&
           chunk.data.compare(0, sizeof xmpKeyword, xmpKeyword, sizeof xmpKeyword) == 0;
}

// The XMP test comes first, so that a packet neither uses up the caps nor clears textsComplete. A
// text that does not fit adds nothing to the total, so a smaller one after it can still be kept.
void keepText(PngFacts& facts, PngChunk chunk, uint64_t* textBytes) {
    if (isXmpPacket(chunk)) {
        return;
    }
    if (facts.texts.size() == mostPngTexts || *textBytes + chunk.data.size() > mostPngTextBytes) {
        facts.textsComplete = false;
        return;
    }
    *textBytes += chunk.data.size();
    facts.texts.push_back(std::move(chunk));
}

uint32_t bigEndianAt(const std::string& data, size_t at) {
    return uint32_t(uint8_t(data[at])) << 24 | uint32_t(uint8_t(data[at + 1])) << 16 |
           uint32_t(uint8_t(data[at + 2])) << 8 | uint32_t(uint8_t(data[at + 3]));
}

// A pHYs chunk's nine bytes: X and Y, then the unit, 1 for the metre and 0 for none.
std::optional<Resolution> physResolution(const std::string& data) {
    // Doubles, so that the division below keeps its fraction: 11811 per metre gives 11.811 per
    // millimetre, about 300 per inch.
    double x = bigEndianAt(data, 0), y = bigEndianAt(data, 4);
    if (data[8] == 0) {
        return shapeOf(x, y);
    }
    if (data[8] != 1 || x == 0 || y == 0) {
        return std::nullopt;
    }
    return Resolution{x / 1000, y / 1000};
}

void takeChunk(PngFacts& facts, PngChunk chunk, uint64_t* textBytes) {
    const std::string& type = chunk.type;
    const std::string& data = chunk.data;
    if (type == "IHDR" && data.size() == 13) {
        facts.bitDepth = uint8_t(data[8]);
        facts.colourType = uint8_t(data[9]);
    } else if (type == "PLTE" && data.size() % 3 == 0) {
        facts.palette = data;
    } else if (type == "tRNS" && facts.colourType == 3) {
        facts.paletteAlpha = data;
    } else if (type == "pHYs" && data.size() == 9) {
        facts.resolution = physResolution(data);
    } else if (isText(type)) {
        // type and data refer into chunk, so neither may be read after this move.
        keepText(facts, std::move(chunk), textBytes);
    }
}

// Whether the chunk is one whose data vorn reads.
bool wanted(const std::string& type, uint64_t length, uint64_t textBytes) {
    // The exact lengths and upper limits are tested before anything is loaded, so a huge declared
    // length costs no memory.
    return (type == "IHDR" && length == 13) || (type == "PLTE" && length <= largestPalette) ||
           (type == "tRNS" && length <= 256) || (type == "pHYs" && length == 9) ||
           (isText(type) && textBytes + length <= mostPngTextBytes);
}

}  // namespace

PngFacts pngFactsOf(const ReadAt& readAt) {
    PngFacts facts;
    uint8_t signature[signatureBytes];
    if (readAt(0, signature, signatureBytes) != signatureBytes ||
        std::memcmp(signature, "\x89PNG\r\n\x1a\n", signatureBytes) != 0) {
        return facts;
    }
    TiffReader numbers(readAt, true);  // PNG numbers are big-endian too
    uint64_t textBytes = 0;
    for (uint64_t at = signatureBytes;;) {
        uint64_t length = 0;
        PngChunk chunk;
        chunk.type.resize(4);
        if (!numbers.number(at, 4, &length) ||
            readAt(at + 4, reinterpret_cast<uint8_t*>(chunk.type.data()), 4) != 4 ||
            chunk.type == "IEND") {
            return facts;
        }
        if (wanted(chunk.type, length, textBytes)) {
            if (readChunk(readAt, at, length, &chunk)) {
                takeChunk(facts, std::move(chunk), &textBytes);
            }
        } else if (isText(chunk.type)) {
            facts.textsComplete = false;
        }
        // Length, type and CRC take 4 bytes each: an IHDR at 8 with 13 bytes of data puts the next
        // chunk at 33. The step is at least 12, so the walk cannot stall, and a chunk whose CRC
        // fails is stepped over like an unwanted one.
        at += 12 + length;
    }
}

// Counts the data alone, without the 12 bytes that pngChunkBytes adds to each chunk.
uint64_t pngTextBytes(const PngFacts& facts) {
    uint64_t bytes = 0;
    for (const PngChunk& text : facts.texts) {
        bytes += text.data.size();
    }
    return bytes;
}

// The CRC is computed afresh from the type and data, so a changed chunk is written with one that
// holds. 5 bytes of data give 17 in all.
std::string pngChunkBytes(const PngChunk& chunk) {
    return bigEndianBytes(uint32_t(chunk.data.size())) + chunk.type + chunk.data +
           bigEndianBytes(crcOf(chunk));
}
