/*
 * Reads the resolution and orientation out of an EXIF block by walking the first directory of the
 * TIFF structure inside it. Both public functions go through fieldsOf, which drops a JPEG prefix,
 * and firstDirectoryOf, which collects the fields as stored. Nothing is kept between calls, so
 * each one parses the block again. Defaults and the unit conversion are applied in the public
 * functions alone.
 */
#include "repairs/ExifFields.h"

#include "repairs/StoredForm.h"
#include "repairs/TiffReader.h"

namespace {

constexpr uint16_t orientationTag = 274;
constexpr uint16_t xResolutionTag = 282;
constexpr uint16_t yResolutionTag = 283;
constexpr uint16_t resolutionUnitTag = 296;
constexpr uint64_t mostEntriesRead = 1024;

struct FirstDirectory {
    std::optional<uint64_t> orientation, unit;
    std::optional<double> x, y;  // as stored, in the unit
};

// A RATIONAL's value: its two LONGs lie where the entry's value field points.
std::optional<double> rationalAt(const TiffReader& tiff, const TiffEntry& entry) {
    uint64_t at = 0, numerator = 0, denominator = 0;
    // The entry's value field holds an offset, since a RATIONAL's eight bytes do not fit in its
    // four. A zero denominator gives none, so no infinity reaches the caller.
    if (entry.count != 1 || !tiff.number(entry.values, 4, &at) || !tiff.number(at, 4, &numerator) ||
        !tiff.number(at + 4, 4, &denominator) || denominator == 0) {
        return std::nullopt;
    }
    return double(numerator) / double(denominator);
}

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
    // The two-byte count can claim 65535 entries, so the cap bounds the work. An entry that does
    // not parse ends the loop, and the fields found before it are kept.
    for (uint64_t i = 0; i < entries && i < mostEntriesRead; ++i) {
        TiffEntry entry;
        uint64_t value = 0;
        if (!tiff.entry(layout, layout.entryAt(directory, i), &entry)) {
            break;
        }
        uint64_t type = 0;
        tiff.number(layout.entryAt(directory, i) + 2, 2, &type);
        if (type == 5 && (entry.tag == xResolutionTag || entry.tag == yResolutionTag)) {
            (entry.tag == xResolutionTag ? fields.x : fields.y) = rationalAt(tiff, entry);
        } else if (entry.valueBytes == 2 && tiff.value(entry, 0, &value)) {
            if (entry.tag == orientationTag) {
                fields.orientation = value;
            } else if (entry.tag == resolutionUnitTag) {
                fields.unit = value;
            }
        }
    }
    return fields;
}

FirstDirectory fieldsOf(const std::string& block) {
    // Offsets count from the byte-order mark, so the prefix must go before parsing. The explicit
    // length keeps the two zero bytes, where the literal would otherwise end.
    bool jpegForm = block.compare(0, 6, std::string("Exif\0\0", 6)) == 0;
    return firstDirectoryOf(jpegForm ? block.substr(6) : block);
}

}  // namespace

std::optional<PixelsPerMillimetre> exifResolution(const std::string& block) {
    FirstDirectory fields = fieldsOf(block);
    uint64_t unit = fields.unit.value_or(2);  // inches where the block does not say
    if (!fields.x || !fields.y || *fields.x <= 0 || *fields.y <= 0 || (unit != 2 && unit != 3)) {
        return std::nullopt;
    }
    // 300 per inch gives 300 / 25.4 = 11.81 per millimetre; 118 per centimetre gives 11.8.
    double millimetres = unit == 2 ? 25.4 : 10.0;
    return PixelsPerMillimetre{*fields.x / millimetres, *fields.y / millimetres};
}

int exifOrientation(const std::string& block) {
    return int(fieldsOf(block).orientation.value_or(1));
}
