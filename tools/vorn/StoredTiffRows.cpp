/*
 * Checks an uncompressed TIFF against the samples in memory by reading its directories and strips
 * directly, without decoding the whole file. The answer has three values: nothing when the layout
 * is one this code does not compare, false when the file is cut short or disagrees, true when the
 * checks pass. It follows the chain of directories, one for each page. For each page it first
 * checks the extent of every strip and then compares a spread of rows, so true does not mean that
 * every sample was compared.
 */
#include "StoredTiffRows.h"

#include <cstring>
#include <vector>

#include "TiffReader.h"

namespace {

constexpr int rowsComparedPerPage = 17;

// A directory entry: its values lie in its value field when they fit, else where it points.
struct Entry {
    int valueBytes = 0;  // 2, 4 or 8; 0 for any other type
    uint64_t count = 0;
    uint64_t values = 0;  // where the first value lies
};

// The initial values stand for absent tags: 1 means uncompressed and contiguous planes, and a
// rowsPerStrip of 0 is later taken as one strip for the whole page.
struct Directory {
    uint64_t next = 0;
    uint64_t imageLength = 0, compression = 1, rowsPerStrip = 0, planes = 1;
    Entry offsets, byteCounts;
    bool tiled = false;
};

class StripReader {
public:
    // The reader keeps a reference to readAt, which must outlive this object.
    StripReader(const ReadAt& readAt, bool bigEndian, bool bigTiff)
        : tiff_(readAt, bigEndian), bigTiff_(bigTiff) {}

    // An entry is a 2-byte tag, a 2-byte type, a count and a value field; the last two take 4
    // bytes each, or 8 in BigTIFF. False means the file ended first, not that the type is
    // unusable.
    bool entry(uint64_t at, Entry* entry) const {
        uint64_t type = 0;
        int countBytes = bigTiff_ ? 8 : 4;
        if (!tiff_.number(at + 2, 2, &type) || !tiff_.number(at + 4, countBytes, &entry->count)) {
            return false;
        }
        entry->valueBytes = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
        uint64_t field = at + 4 + uint64_t(countBytes);
        entry->values = field;
        // The limit on count also keeps the multiplication below from overflowing.
        if (entry->valueBytes == 0 || entry->count > (uint64_t(1) << 32)) {
            entry->valueBytes = 0;  // values of no use here, such as text
            return true;
        }
        // In a classic TIFF two 2-byte values fill the 4-byte field and are read in place; three
        // need 6 bytes, so the field is read as the offset where they lie.
        return entry->count * uint64_t(entry->valueBytes) <= uint64_t(countBytes) ||
               tiff_.number(field, countBytes, &entry->values);
    }

    bool value(const Entry& entry, uint64_t index, uint64_t* value) const {
        return entry.valueBytes != 0 && index < entry.count &&
               tiff_.number(entry.values + index * uint64_t(entry.valueBytes), entry.valueBytes,
                            value);
    }

    bool directory(uint64_t at, Directory* directory) const {
        uint64_t entries = 0;
        int countBytes = bigTiff_ ? 8 : 2;
        uint64_t entryBytes = bigTiff_ ? 20 : 12;
        // The limit bounds the loop when a damaged file claims a huge number of entries.
        if (!tiff_.number(at, countBytes, &entries) || entries > 4096) {
            return false;
        }
        for (uint64_t i = 0; i < entries; ++i) {
            uint64_t place = at + uint64_t(countBytes) + i * entryBytes;
            uint64_t tag = 0;
            Entry entry;
            if (!tiff_.number(place, 2, &tag) || !this->entry(place, &entry)) {
                return false;
            }
            // Stays 0 when the entry has no value that can be read.
            uint64_t first = 0;
            value(entry, 0, &first);
            switch (tag) {
                case imageLengthTag:
                    directory->imageLength = first;
                    break;
                case compressionTag:
                    directory->compression = first;
                    break;
                case rowsPerStripTag:
                    directory->rowsPerStrip = first;
                    break;
                case planarConfigurationTag:
                    directory->planes = first;
                    break;
                case stripOffsetsTag:
                    directory->offsets = entry;
                    break;
                case stripByteCountsTag:
                    directory->byteCounts = entry;
                    break;
                case tileWidthTag:
                    directory->tiled = true;
                    break;
                default:
                    break;
            }
        }
        // The next directory's offset follows the last entry; 0 ends the chain.
        return tiff_.number(at + uint64_t(countBytes) + entries * entryBytes, bigTiff_ ? 8 : 4,
                            &directory->next);
    }

private:
    TiffReader tiff_;
    bool bigTiff_;
};

bool machineIsBigEndian() {
    const uint16_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

}  // namespace

std::optional<bool> spreadOfRowsMatches(const ReadAt& readAt, uint64_t fileSize,
                                        const WrittenRows& written) {
    uint8_t head[4] = {};
    if (readAt(0, head, 4) != 4 || (head[0] != 'I' && head[0] != 'M')) {
        return std::nullopt;
    }
    bool bigEndian = head[0] == 'M';
    // The version number is 43 for BigTIFF, and its low byte comes last in big-endian files and
    // first in the others.
    bool bigTiff = (bigEndian ? head[3] : head[2]) == 43;
    // Rows are compared byte by byte, so wide samples must have the same byte order in the file as
    // in memory.
    if (written.wide && bigEndian != machineIsBigEndian()) {
        return std::nullopt;
    }
    StripReader strips(readAt, bigEndian, bigTiff);
    uint64_t at = 0;
    // The first directory's offset is 8 bytes at offset 8 in BigTIFF, 4 bytes at offset 4
    // otherwise.
    if (!TiffReader(readAt, bigEndian).number(bigTiff ? 8 : 4, bigTiff ? 8 : 4, &at)) {
        return false;
    }
    uint64_t height = uint64_t(written.pageHeight);
    std::vector<uint8_t> row(written.rowBytes);
    for (int32_t page = 0; page < written.pages; ++page) {
        Directory directory;
        // An offset of 0 here means the chain ended before all pages were found.
        if (at == 0 || !strips.directory(at, &directory)) {
            return false;
        }
        uint64_t rowsPerStrip = directory.rowsPerStrip == 0 ? height : directory.rowsPerStrip;
        if (directory.compression != 1 || directory.planes != 1 || directory.tiled ||
            directory.imageLength != height || rowsPerStrip > height) {
            return std::nullopt;
        }
        // Rounded up for a shorter last strip: 1000 rows in strips of 128 make 8 strips, the last
        // with 104 rows.
        uint64_t stripCount = (height + rowsPerStrip - 1) / rowsPerStrip;
        if (directory.offsets.count != stripCount || directory.byteCounts.count != stripCount) {
            return false;
        }
        for (uint64_t strip = 0; strip < stripCount; ++strip) {
            uint64_t offset = 0, bytes = 0;
            uint64_t rows = strip + 1 < stripCount ? rowsPerStrip : height - strip * rowsPerStrip;
            // A strip may be longer than its rows need but not shorter. Testing offset against
            // fileSize first keeps the subtraction from wrapping.
            if (!strips.value(directory.offsets, strip, &offset) ||
                !strips.value(directory.byteCounts, strip, &bytes) ||
                bytes < rows * written.rowBytes || offset > fileSize || bytes > fileSize - offset) {
                return false;
            }
        }
        for (int i = 0; i < rowsComparedPerPage; ++i) {
            // Spaces the rows evenly from first to last: for 1000 rows, i = 1 gives row 62 and i =
            // 16 gives row 999. Pages of fewer than 17 rows have some compared twice.
            uint64_t y = (height - 1) * uint64_t(i) / (rowsComparedPerPage - 1);
            uint64_t offset = 0;
            // The result needs no check, as the loop above has already read this strip's offset.
            strips.value(directory.offsets, y / rowsPerStrip, &offset);
            offset += y % rowsPerStrip * written.rowBytes;
            // The pages lie one after another in memory, with no gap between rows.
            const uint8_t* expected =
                written.samples + (uint64_t(page) * height + y) * written.rowBytes;
            if (readAt(offset, row.data(), row.size()) != row.size() ||
                std::memcmp(row.data(), expected, row.size()) != 0) {
                return false;
            }
        }
        at = directory.next;
    }
    return true;
}
