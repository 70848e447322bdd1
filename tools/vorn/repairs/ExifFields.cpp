#include "repairs/ExifFields.h"

#include <optional>

#include "repairs/StoredForm.h"
#include "repairs/TiffReader.h"

namespace {

constexpr uint16_t orientationTag = 274;
constexpr uint64_t mostEntriesRead = 1024;

struct FirstDirectory {
    std::optional<uint64_t> orientation;
};

FirstDirectory firstDirectoryOf(const std::string& tiffBytes) {
    ReadAt readAt =
        readAtMemory(reinterpret_cast<const uint8_t*>(tiffBytes.data()), tiffBytes.size());
    FirstDirectory fields;
    bool bigEndian = tiffBytes.compare(0, 2, "MM") == 0;
    if (!bigEndian && tiffBytes.compare(0, 2, "II") != 0) {
        return fields;
    }
    TiffReader tiff(readAt, bigEndian);
    TiffLayout layout(false);
    uint64_t version = 0, directory = 0, entries = 0;
    if (!tiff.number(2, 2, &version) || version != 42 ||
        !tiff.number(layout.firstDirectoryField(), 4, &directory) ||
        !tiff.number(directory, 2, &entries)) {
        return fields;
    }
    for (uint64_t i = 0; i < entries && i < mostEntriesRead; ++i) {
        TiffEntry entry;
        uint64_t value = 0;
        if (!tiff.entry(layout, layout.entryAt(directory, i), &entry)) {
            break;
        }
        if (entry.tag == orientationTag && entry.valueBytes == 2 && tiff.value(entry, 0, &value)) {
            fields.orientation = value;
        }
    }
    return fields;
}

FirstDirectory fieldsOf(const std::string& block) {
    bool jpegForm = block.compare(0, 6, std::string("Exif\0\0", 6)) == 0;
    return firstDirectoryOf(jpegForm ? block.substr(6) : block);
}

}  // namespace

int exifOrientation(const std::string& block) {
    return int(fieldsOf(block).orientation.value_or(1));
}
