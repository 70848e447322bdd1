// Numbers in a TIFF's own byte order (and in other big-endian formats), read from a file that
// comes from outside: every read is bounds-checked and reports when the file ends first; and
// the TIFF tags vorn reads itself.
#pragma once

#include <cstdint>

#include "StoredForm.h"

// The TIFF tags vorn reads itself.
constexpr uint16_t imageLengthTag = 257;
constexpr uint16_t bitsPerSampleTag = 258;
constexpr uint16_t compressionTag = 259;
constexpr uint16_t photometricTag = 262;
constexpr uint16_t stripOffsetsTag = 273;
constexpr uint16_t rowsPerStripTag = 278;
constexpr uint16_t stripByteCountsTag = 279;
constexpr uint16_t planarConfigurationTag = 284;
constexpr uint16_t predictorTag = 317;
constexpr uint16_t tileWidthTag = 322;

// Numbers in a TIFF's own byte order, read through readAt; false when the file ends first.
class TiffReader {
public:
    TiffReader(const ReadAt& readAt, bool bigEndian) : readAt_(readAt), bigEndian_(bigEndian) {}

    bool number(uint64_t offset, int bytes, uint64_t* value) const {
        uint8_t raw[8];
        if (readAt_(offset, raw, size_t(bytes)) != size_t(bytes)) {
            return false;
        }
        *value = 0;
        for (int i = 0; i < bytes; ++i) {
            int at = bigEndian_ ? i : bytes - 1 - i;
            *value = *value << 8 | raw[at];
        }
        return true;
    }

private:
    const ReadAt& readAt_;
    bool bigEndian_;
};
