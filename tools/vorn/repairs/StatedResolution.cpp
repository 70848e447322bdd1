/*
 * Settles which resolution an output is to state and puts it there. statedResolution picks it from
 * the input's header, its EXIF block or libvips's reading, and withResolution sets it on the image
 * before a save. mendTiffResolution works on a TIFF already written, following the chain of
 * directories and overwriting numbers in place, so no offset in the file changes. Resolutions are
 * in pixels per millimetre, except a shape's, where only the ratio of x to y counts.
 */
#include "repairs/StatedResolution.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "LibvipsGlue.h"
#include "repairs/TiffReader.h"

namespace {

constexpr int walkedDirectories = 1 << 20;  // a chain that loops still ends

// The lowest byte of value goes last in big-endian order and first otherwise: 1 in two bytes is 00
// 01 or 01 00. bytes may be 8 at most, the size of raw.
bool writeNumber(int descriptor, uint64_t at, int bytes, uint64_t value, bool bigEndian) {
    uint8_t raw[8];
    for (int i = 0; i < bytes; ++i) {
        raw[bigEndian ? bytes - 1 - i : i] = uint8_t(value >> (8 * i));
    }
    return pwrite(descriptor, raw, size_t(bytes), off_t(at)) == ssize_t(bytes);
}

// A number as a RATIONAL's numerator and denominator: over 1 where it is whole.
struct Rational {
    uint32_t numerator, denominator;
};

Rational rationalOf(double value) {
    // 4e9 lies just under the largest uint32_t. The other branch caps at 4e5 because it multiplies
    // by 10000, which again gives 4e9 at most: 2.5 becomes 25000/10000.
    bool whole = value == std::floor(value) && value <= 4e9;
    return whole ? Rational{uint32_t(value), 1}
                 : Rational{uint32_t(std::lround(std::min(value, 4e5) * 10000)), 10000};
}

// One directory's resolution fields set to the shape (1:1 without one) in the unit none. A
// RATIONAL lies in the value field where it fits (BigTIFF), else where the field points.
bool markUnitless(int descriptor, const TiffReader& tiff, const TiffLayout& layout,
                  uint64_t directory, uint64_t entries, bool bigEndian, const Resolution& shape) {
    for (uint64_t i = 0; i < entries; ++i) {
        TiffEntry entry;
        if (!tiff.entry(layout, layout.entryAt(directory, i), &entry)) {
            return false;
        }
        // The value field follows the tag and type, two bytes apiece, and a count as wide as an
        // offset: 8 bytes into a classic entry, 12 into a BigTIFF one.
        uint64_t field = layout.entryAt(directory, i) + 4 + uint64_t(layout.offsetBytes),
                 at = field;
        if (entry.tag == resolutionUnitTag) {
            if (!writeNumber(descriptor, field, 2, 1, bigEndian)) {
                return false;
            }
        } else if (entry.tag == xResolutionTag || entry.tag == yResolutionTag) {
            Rational value = rationalOf(entry.tag == xResolutionTag ? shape.x : shape.y);
            // In a classic TIFF this replaces at with the offset stored in the field; in BigTIFF
            // at stays on the field, whose 8 bytes hold both halves.
            if ((layout.offsetBytes == 4 && !tiff.number(field, 4, &at)) ||
                !writeNumber(descriptor, at, 4, value.numerator, bigEndian) ||
                !writeNumber(descriptor, at + 4, 4, value.denominator, bigEndian)) {
                return false;
            }
        }
    }
    return true;
}

bool markEveryDirectory(int descriptor, const Resolution& shape) {
    ReadAt readAt = readAtFile(descriptor);
    uint8_t order[2];
    if (readAt(0, order, 2) != 2 || (order[0] != 'I' && order[0] != 'M') || order[0] != order[1]) {
        return false;
    }
    bool bigEndian = order[0] == 'M';
    TiffReader tiff(readAt, bigEndian);
    uint64_t version = 0, directory = 0, entries = 0;
    if (!tiff.number(2, 2, &version) || (version != 42 && version != 43)) {
        return false;
    }
    TiffLayout layout(version == 43);
    if (!tiff.number(layout.firstDirectoryField(), layout.offsetBytes, &directory)) {
        return false;
    }
    for (int walked = 0; directory != 0 && walked < walkedDirectories; ++walked) {
        // The order matters: entries must be known before the entries are changed and before the
        // next directory's offset, which follows the last of them, can be found. That offset then
        // replaces directory, and 0 ends the chain.
        if (!tiff.number(directory, layout.countBytes, &entries) ||
            !markUnitless(descriptor, tiff, layout, directory, entries, bigEndian, shape) ||
            !tiff.number(layout.entryAt(directory, entries), layout.offsetBytes, &directory)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<Resolution> statedResolution(const StoredForm& form, const vips::VImage& metadata) {
    if (metadata.is_null()) {
        return std::nullopt;
    }
    // The header's own statement first: libvips reads a JPEG's EXIF over its JFIF header.
    if (form.resolution) {
        return form.resolution;
    }
    if (std::optional<Resolution> exif = exifResolution(blobField(metadata, VIPS_META_EXIF_NAME))) {
        return exif;
    }
    // libvips's readers give 1 pixel per millimetre where the format they read holds none.
    Resolution read{metadata.xres(), metadata.yres()};
    // A 1 by 1 reading can't be told from the readers' default, so it counts as nothing stated.
    bool readerDefault = (read.x == 1 && read.y == 1) || read.x <= 0 || read.y <= 0;
    // Once a header has been read and found to state none, libvips's number is its own default: 72
    // dpi for a PNG without pHYs must not be passed on.
    if (!form.resolutionRead && !readerDefault) {
        return read;
    }
    return std::nullopt;
}

vips::VImage withResolution(const vips::VImage& image,
                            const std::optional<Resolution>& resolution) {
    vips::VImage written = image.copy(vips::VImage::option()
                                          ->set("xres", resolution ? resolution->x : 1.0)
                                          ->set("yres", resolution ? resolution->y : 1.0));
    if (!resolution || resolution->shapeOnly) {
        written.set("resolution-unit", "none");  // EXIF's ResolutionUnit 1, the numbers as given
    }
    return written;
}

WholeShape wholeShapeOf(const Resolution& shape) {
    bool whole = shape.x == std::floor(shape.x) && shape.y == std::floor(shape.y) &&
                 shape.x <= 4e9 && shape.y <= 4e9;
    // One scale serves both numbers, so the ratio holds: 1.5 by 1 gives 1500 by 1000, where
    // scaling 1.5 alone would distort it.
    double scale = whole ? 1 : 1000;
    return WholeShape{uint32_t(std::lround(std::min(shape.x * scale, 4e9))),
                      uint32_t(std::lround(std::min(shape.y * scale, 4e9)))};
}

bool mendTiffResolution(const std::string& file, const std::optional<Resolution>& shape) {
    int descriptor = open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    // A failure part-way leaves the directories already changed as they are, so after false the
    // file may be half mended.
    bool mended = markEveryDirectory(descriptor, shape.value_or(Resolution{1, 1, true}));
    return close(descriptor) == 0 && mended;
}
