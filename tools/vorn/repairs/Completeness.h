// Whether a file holds everything its own structure declares, for the formats whose libvips
// 8.14 loaders take a file cut short as whole: a GIF must reach its trailer, a PNG its IEND
// chunk, a JPEG its end-of-image marker, every directory of a TIFF must lie inside the file,
// and a PNM must declare a positive size and hold every sample of it. A PNG's chunks must hold
// their CRCs too: libpng drops a damaged text chunk with no more than a warning. And a PNG
// must hold no critical chunk that vorn does not know (its type's first letter upper-case):
// PNG readers must refuse what they cannot interpret, and libvips passes over one after the
// image data. A PNG's image data must inflate whole and hold its Adler-32 checksum, which
// libvips has libpng pass over. The bytes come from outside: every read is bounds-checked.
// Unneeded once libvips itself refuses `vips copy 'cut.png[fail]' x.v` for a PNG cut inside its
// IEND chunk, a GIF without its trailer and a JPEG without its end marker (libvips 8.14 takes
// all three as whole), a PNG whose tEXt chunk fails its CRC, one with a chunk "CRIT" after
// its IDAT, and one whose zlib stream fails its checksum.
#pragma once

#include <cstdint>
#include <string>

#include "repairs/StoredForm.h"

struct Completeness {
    bool cutShort = false;             // ends before what it declares, or declares no pixels at all
    int gifFrames = 0;                 // the frames of a whole GIF; 0 for other formats
    bool failsChecksum = false;        // a PNG chunk whose CRC does not hold
    std::string unknownCriticalChunk;  // the type of a PNG's first such chunk; "" for none
    // zlib's words for a PNG's image data that does not inflate whole; "" for none.
    std::string imageDataDamage;
    // The bytes after a JPEG's end-of-image marker, where they are more than padding: another
    // image or a video appended to it, as MPF files and motion photos hold; 0 for none.
    uint64_t bytesAfterJpeg = 0;
};

Completeness completenessOf(const ReadAt& readAt);
