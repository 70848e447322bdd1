/*
 * Both the reading and the rewriting of the tag rest on one search of the block's first directory,
 * which yields the value together with its offset and byte order. The rewrite can therefore patch
 * a copy in place, without parsing again or moving anything else.
 */
#include "input/ExifOrientation.h"

#include <cstring>

#include "repairs/TiffReader.h"

namespace {

constexpr size_t exifHeaderBytes = 6;  // "Exif\0\0"
// A directory holds a few dozen entries; more are read no further.
constexpr uint64_t mostEntriesRead = 1024;

// Where the orientation entry's value lies within the segment, and the value; nothing when the
// first directory has no orientation entry of one SHORT.
struct OrientationEntry {
    size_t valueAt;
    uint64_t value;
    bool bigEndian;
};

std::optional<OrientationEntry> orientationEntryOf(const std::string& data) {
    size_t start = isExifSegment(data) ? exifHeaderBytes : 0;
    std::string tiffBytes = data.substr(start);
    ReadAt readAt =
        readAtMemory(reinterpret_cast<const uint8_t*>(tiffBytes.data()), tiffBytes.size());
    // Data shorter than two bytes matches neither mark and ends here as having no orientation.
    bool bigEndian = tiffBytes.compare(0, 2, "MM") == 0;
    if (!bigEndian && tiffBytes.compare(0, 2, "II") != 0) {
        return std::nullopt;
    }
    TiffReader tiff(readAt, bigEndian);
    TiffLayout layout(false);
    uint64_t version = 0, directory = 0, entries = 0;
    // The order matters: each read runs only if the one before succeeded, and the entry count is
    // read at the offset just found.
    if (!tiff.number(2, 2, &version) || version != 42 ||
        !tiff.number(layout.firstDirectoryField(), layout.offsetBytes, &directory) ||
        !tiff.number(directory, layout.countBytes, &entries)) {
        return std::nullopt;
    }
    for (uint64_t i = 0; i < entries && i < mostEntriesRead; ++i) {
        TiffEntry entry;
        uint64_t value = 0;
        if (!tiff.entry(layout, layout.entryAt(directory, i), &entry)) {
            return std::nullopt;
        }
        if (entry.tag == orientationTag && entry.valueBytes == 2 && entry.count == 1 &&
            tiff.value(entry, 0, &value)) {
            // TIFF offsets count from the TIFF header, so the prefix is added back: a value at 18
            // lies at 24 in a segment with the 6-byte header.
            return OrientationEntry{start + size_t(entry.values), value, bigEndian};
        }
    }
    return std::nullopt;
}

}  // namespace

bool isExifSegment(const std::string& data) {
    return data.size() >= exifHeaderBytes && std::memcmp(data.data(), "Exif\0\0", 6) == 0;
}

int exifOrientation(const std::string& data) {
    std::optional<OrientationEntry> entry = orientationEntryOf(data);
    return entry && entry->value >= 1 && entry->value <= 8 ? int(entry->value) : 1;
}

std::optional<std::string> withUprightExifOrientation(const std::string& data) {
    std::optional<OrientationEntry> entry = orientationEntryOf(data);
    // A value out of range, such as 0 or 9, is still overwritten, though exifOrientation reports
    // it as 1.
    if (!entry) {
        return std::nullopt;
    }
    std::string upright = data;
    // As a SHORT, 1 is 00 01 in big-endian order and 01 00 in little-endian.
    upright[entry->valueAt] = entry->bigEndian ? '\0' : '\1';
    upright[entry->valueAt + 1] = entry->bigEndian ? '\1' : '\0';
    return upright;
}
