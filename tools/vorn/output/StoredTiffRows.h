// Rows of an uncompressed TIFF read straight from the file, for the read-back check of what
// libvips writes uncompressed: a spread of rows on each page compared with the samples written
// costs little, where decoding every row would cost a quarter of the run. The bytes come from
// outside: every read is bounds-checked.
#pragma once

#include <cstdint>
#include <optional>

#include "repairs/StoredForm.h"

struct WrittenRows {
    const uint8_t* samples;  // every page, top to bottom, rows of rowBytes
    uint64_t rowBytes;
    int32_t pageHeight;
    int32_t pages;
    bool wide;  // 16-bit samples, in the machine's byte order
};

// Whether every strip of every page lies whole inside the file and a spread of rows on each
// page holds the samples written; none when the file is not an uncompressed TIFF of
// contiguous strips that a decode would read as these rows (another byte order, tiles).
std::optional<bool> spreadOfRowsMatches(const ReadAt& readAt, uint64_t fileSize,
                                        const WrittenRows& written);
