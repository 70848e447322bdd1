/*
 * Checks a TIFF against the samples in memory by following its chain of directories, one per page.
 * The header settles byte order and layout, readDirectory gathers what locates a page's strips,
 * and the strips are checked against the file's size before some rows are compared byte for byte.
 * False means that the file contradicts what was written; an empty result means that this
 * comparison cannot judge it.
 */
#include "output/StoredTiffRows.h"

#include <cstring>
#include <vector>

#include "repairs/TiffReader.h"

namespace {

constexpr int rowsComparedPerPage = 17;

struct Directory {
    uint64_t next = 0;
    // Compression and planes start at 1, TIFF's defaults for absent tags; a rowsPerStrip of 0
    // marks an absent tag, taken later as one strip for the whole page.
    uint64_t imageLength = 0, compression = 1, rowsPerStrip = 0, planes = 1;
    TiffEntry offsets, byteCounts;
    bool tiled = false;
};

// The directory at `at`: the entries the strips are found by, and where the next one lies.
bool readDirectory(const TiffReader& tiff, const TiffLayout& layout, uint64_t at,
                   Directory* directory) {
    uint64_t entries = 0;
    // The limit bounds the loop below, whatever count the file claims.
    if (!tiff.number(at, layout.countBytes, &entries) || entries > 4096) {
        return false;
    }
    for (uint64_t i = 0; i < entries; ++i) {
        TiffEntry entry;
        if (!tiff.entry(layout, layout.entryAt(at, i), &entry)) {
            return false;
        }
        uint64_t first = 0;
        tiff.value(entry, 0, &first);
        switch (entry.tag) {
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
            // The strip tags keep the whole entry, not just its first value: there is one value
            // per strip, looked up later by index.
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
    return tiff.number(layout.entryAt(at, entries), layout.offsetBytes, &directory->next);
}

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
    // The version is a 16-bit number, so its low byte comes last in an 'M' file and first in an
    // 'I' file; 43 marks BigTIFF.
    bool bigTiff = (bigEndian ? head[3] : head[2]) == 43;
    // Rows are compared as raw bytes, so equal 16-bit samples in the other byte order would look
    // different.
    if (written.wide && bigEndian != machineIsBigEndian()) {
        return std::nullopt;
    }
    TiffReader tiff(readAt, bigEndian);
    TiffLayout layout(bigTiff);
    uint64_t at = 0;
    if (!tiff.number(layout.firstDirectoryField(), layout.offsetBytes, &at)) {
        return false;
    }
    uint64_t height = uint64_t(written.pageHeight);
    std::vector<uint8_t> row(written.rowBytes);
    for (int32_t page = 0; page < written.pages; ++page) {
        Directory directory;
        // An offset of 0 ends the chain: fewer pages than were written is a mismatch.
        if (at == 0 || !readDirectory(tiff, layout, at, &directory)) {
            return false;
        }
        uint64_t rowsPerStrip = directory.rowsPerStrip == 0 ? height : directory.rowsPerStrip;
        if (directory.compression != 1 || directory.planes != 1 || directory.tiled ||
            directory.imageLength != height || rowsPerStrip > height) {
            return std::nullopt;
        }
        // Rounded up: 100 rows in strips of 30 make 4 strips, the last holding 100 - 90 = 10 rows.
        uint64_t stripCount = (height + rowsPerStrip - 1) / rowsPerStrip;
        if (directory.offsets.count != stripCount || directory.byteCounts.count != stripCount) {
            return false;
        }
        for (uint64_t strip = 0; strip < stripCount; ++strip) {
            uint64_t offset = 0, bytes = 0;
            uint64_t rows = strip + 1 < stripCount ? rowsPerStrip : height - strip * rowsPerStrip;
            // The offset is tested against fileSize first, so that the unsigned fileSize - offset
            // cannot wrap round.
            if (!tiff.value(directory.offsets, strip, &offset) ||
                !tiff.value(directory.byteCounts, strip, &bytes) ||
                bytes < rows * written.rowBytes || offset > fileSize || bytes > fileSize - offset) {
                return false;
            }
        }
        for (int i = 0; i < rowsComparedPerPage; ++i) {
            // Sixteen even steps from the first row to the last: at height 100, i = 1 gives row 6
            // and i = 16 row 99. Up to 17 rows, every row is compared, some repeatedly.
            uint64_t y = (height - 1) * uint64_t(i) / (rowsComparedPerPage - 1);
            uint64_t offset = 0;
            // This lookup already succeeded for every strip in the loop above. With 30 rows per
            // strip, row 37 is row 7 of strip 1.
            tiff.value(directory.offsets, y / rowsPerStrip, &offset);
            offset += y % rowsPerStrip * written.rowBytes;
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
