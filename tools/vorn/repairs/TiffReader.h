// Numbers in a TIFF's own byte order (and in other big-endian formats), read from a file that
// comes from outside: every read is bounds-checked and reports when the file ends first; the
// directory layouts of classic TIFF and BigTIFF, their entries, and the tags vorn reads itself.
#pragma once

#include <cstdint>

#include "repairs/StoredForm.h"

// The TIFF tags vorn reads itself.
constexpr uint16_t imageLengthTag = 257;
constexpr uint16_t bitsPerSampleTag = 258;
constexpr uint16_t compressionTag = 259;
constexpr uint16_t photometricTag = 262;
constexpr uint16_t stripOffsetsTag = 273;
constexpr uint16_t orientationTag = 274;
constexpr uint16_t rowsPerStripTag = 278;
constexpr uint16_t stripByteCountsTag = 279;
constexpr uint16_t xResolutionTag = 282;
constexpr uint16_t yResolutionTag = 283;
constexpr uint16_t planarConfigurationTag = 284;
constexpr uint16_t resolutionUnitTag = 296;
constexpr uint16_t predictorTag = 317;
constexpr uint16_t sampleFormatTag = 339;
constexpr uint16_t tileWidthTag = 322;
constexpr uint16_t tileOffsetsTag = 324;
constexpr uint16_t tileByteCountsTag = 325;
constexpr uint16_t jpegTablesTag = 347;

// The widths in which a classic TIFF (version 42) and a BigTIFF (version 43) differ.
struct TiffLayout {
    explicit TiffLayout(bool bigTiff)
        : offsetBytes(bigTiff ? 8 : 4),
          countBytes(bigTiff ? 8 : 2),
          entryBytes(bigTiff ? 20 : 12) {}

    // Where the header, which ends there, holds the first directory's offset.
    uint64_t firstDirectoryField() const { return uint64_t(offsetBytes); }
    // Entry `index` of the directory at `directory`; just past its last entry lies the next
    // directory's offset.
    uint64_t entryAt(uint64_t directory, uint64_t index) const {
        return directory + uint64_t(countBytes) + index * entryBytes;
    }

    int offsetBytes;  // an offset, and an entry's value count and value field
    int countBytes;   // the number of entries that starts a directory
    uint64_t entryBytes;
};

// A directory entry: its values lie in its value field when they fit, else where it points.
struct TiffEntry {
    uint64_t tag = 0;
    int valueBytes = 0;  // 2 (SHORT), 4 (LONG) or 8 (LONG8); 0 for values of no use here
    uint64_t count = 0;
    uint64_t values = 0;  // where the first value lies
};

// Numbers in a TIFF's own byte order, read through readAt; false when the file ends first.
class TiffReader {
public:
    TiffReader(const ReadAt& readAt, bool bigEndian) : readAt_(readAt), bigEndian_(bigEndian) {}

    // The entry at `at`. Types other than SHORT, LONG and LONG8, such as text, and counts over
    // 2^32 leave valueBytes 0.
    bool entry(const TiffLayout& layout, uint64_t at, TiffEntry* entry) const {
        uint64_t type = 0;
        if (!number(at, 2, &entry->tag) || !number(at + 2, 2, &type) ||
            !number(at + 4, layout.offsetBytes, &entry->count)) {
            return false;
        }
        entry->valueBytes = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
        uint64_t field = at + 4 + uint64_t(layout.offsetBytes);
        entry->values = field;
        if (entry->valueBytes == 0 || entry->count > (uint64_t(1) << 32)) {
            entry->valueBytes = 0;
            return true;
        }
        return entry->count * uint64_t(entry->valueBytes) <= uint64_t(layout.offsetBytes) ||
               number(field, layout.offsetBytes, &entry->values);
    }

    bool value(const TiffEntry& entry, uint64_t index, uint64_t* value) const {
        return entry.valueBytes != 0 && index < entry.count &&
               number(entry.values + index * uint64_t(entry.valueBytes), entry.valueBytes, value);
    }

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
