/*
 * Walks the first directory of a TIFF structure, either a whole file or an EXIF block in memory,
 * and turns its resolution tags into pixels per millimetre or a bare pixel shape. Both public
 * readers gather the raw fields first and judge them afterwards, because the unit may come after
 * the numbers it applies to. A walk cut short by an unreadable entry keeps the fields taken before
 * it.
 */
#include "repairs/TiffFields.h"

#include "repairs/StoredForm.h"
#include "repairs/TiffReader.h"

namespace {

// The entry count comes from the file, and BigTIFF gives it eight bytes, so the walk needs a bound
// of its own.
constexpr uint64_t mostEntriesRead = 4096;
constexpr uint64_t rationalType = 5;

struct FirstDirectory {
    std::optional<uint64_t> unit;
    std::optional<double> x, y;  // as stored, in the unit
};

// A RATIONAL's value: its two LONGs lie in the entry's value field where they fit (BigTIFF),
// else where it points.
std::optional<double> rationalAt(const TiffReader& tiff, const TiffLayout& layout,
                                 const TiffEntry& entry) {
    uint64_t at = entry.values, numerator = 0, denominator = 0;
    // A zero denominator gives no value: an infinity would pass the positive test in resolutionOf.
    if (entry.count != 1 || (layout.offsetBytes == 4 && !tiff.number(entry.values, 4, &at)) ||
        !tiff.number(at, 4, &numerator) || !tiff.number(at + 4, 4, &denominator) ||
        denominator == 0) {
        return std::nullopt;
    }
    return double(numerator) / double(denominator);
}

void takeField(FirstDirectory& fields, const TiffReader& tiff, const TiffLayout& layout,
               const TiffEntry& entry, uint64_t type) {
    uint64_t value = 0;
    // When a tag is repeated the last one counts, and a last one that cannot be read clears the
    // earlier value.
    if (type == rationalType && (entry.tag == xResolutionTag || entry.tag == yResolutionTag)) {
        (entry.tag == xResolutionTag ? fields.x : fields.y) = rationalAt(tiff, layout, entry);
    } else if (entry.valueBytes == 2 && tiff.value(entry, 0, &value)) {
        if (entry.tag == resolutionUnitTag) {
            fields.unit = value;
        }
    }
}

FirstDirectory firstDirectoryOf(const ReadAt& readAt) {
    FirstDirectory fields;
    uint8_t order[2];
    if (readAt(0, order, 2) != 2 || (order[0] != 'I' && order[0] != 'M') || order[0] != order[1]) {
        return fields;
    }
    TiffReader tiff(readAt, order[0] == 'M');
    uint64_t version = 0, directory = 0, entries = 0;
    if (!tiff.number(2, 2, &version) || (version != 42 && version != 43)) {
        return fields;
    }
    TiffLayout layout(version == 43);
    if (!tiff.number(layout.firstDirectoryField(), layout.offsetBytes, &directory) ||
        !tiff.number(directory, layout.countBytes, &entries)) {
        return fields;
    }
    for (uint64_t i = 0; i < entries && i < mostEntriesRead; ++i) {
        TiffEntry entry;
        uint64_t type = 0;
        uint64_t at = layout.entryAt(directory, i);
        if (!tiff.entry(layout, at, &entry) || !tiff.number(at + 2, 2, &type)) {
            break;
        }
        takeField(fields, tiff, layout, entry, type);
    }
    return fields;
}

FirstDirectory exifFieldsOf(const std::string& block) {
    // The explicit length 6 keeps the two zero bytes in the comparison. Offsets inside the block
    // count from after this prefix, so the reader starts there.
    size_t start = block.compare(0, 6, std::string("Exif\0\0", 6)) == 0 ? 6 : 0;
    return firstDirectoryOf(
        readAtMemory(reinterpret_cast<const uint8_t*>(block.data()) + start, block.size() - start));
}

std::optional<Resolution> resolutionOf(const FirstDirectory& fields) {
    uint64_t unit = fields.unit.value_or(2);  // inches where the directory does not say
    if (!fields.x || !fields.y || *fields.x <= 0 || *fields.y <= 0) {
        return std::nullopt;
    }
    if (unit == 1) {
        return shapeOf(*fields.x, *fields.y);
    }
    if (unit != 2 && unit != 3) {
        return std::nullopt;
    }
    // For example, 300 per inch gives 300 / 25.4, about 11.81 per millimetre, and 118 per
    // centimetre gives 11.8.
    double millimetres = unit == 2 ? 25.4 : 10.0;
    return Resolution{*fields.x / millimetres, *fields.y / millimetres};
}

}  // namespace

std::optional<Resolution> shapeOf(double x, double y) {
    if (x <= 0 || y <= 0 || x == y) {
        return std::nullopt;
    }
    return Resolution{x, y, true};
}

std::optional<Resolution> tiffResolution(const ReadAt& readAt) {
    return resolutionOf(firstDirectoryOf(readAt));
}

std::optional<Resolution> exifResolution(const std::string& block) {
    return resolutionOf(exifFieldsOf(block));
}
