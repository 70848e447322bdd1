#include "output/MovedExif.h"

#include <turbojpeg.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "repairs/StoredForm.h"
#include "repairs/TiffReader.h"

namespace {

constexpr size_t exifHeaderBytes = 6;  // "Exif\0\0"
constexpr uint64_t mostEntriesRead = 1024;
constexpr uint16_t exifDirectoryTag = 0x8769;
constexpr uint16_t pixelXDimensionTag = 0xa002;
constexpr uint16_t pixelYDimensionTag = 0xa003;
constexpr uint16_t thumbnailOffsetTag = 0x201;
constexpr uint16_t thumbnailLengthTag = 0x202;
// The most a JPEG's EXIF segment holds past its "Exif\0\0", and so the most an EXIF block grows
// to (a PNG's or WebP's is held to it too).
constexpr uint64_t mostExifBytes = 65533 - exifHeaderBytes;
// A thumbnail is a small picture; one said to be larger is not moved (its coefficients would
// take memory the run did not count), and so loses its pointer.
constexpr uint64_t mostThumbnailPixels = uint64_t(1) << 20;

// The block's TIFF structure, read and changed in place: offsets count from its TIFF header.
class ExifInPlace {
public:
    explicit ExifInPlace(std::string block)
        : block_(std::move(block)),
          start_(block_.compare(0, exifHeaderBytes, std::string("Exif\0\0", 6)) == 0
                     ? exifHeaderBytes
                     : 0),
          readAt_(readAtMemory(reinterpret_cast<const uint8_t*>(block_.data()) + start_,
                               block_.size() - start_)),
          bigEndian_(block_.compare(start_, 2, "MM") == 0),
          tiff_(readAt_, bigEndian_) {
        uint64_t version = 0;
        valid_ = (bigEndian_ || block_.compare(start_, 2, "II") == 0) &&
                 tiff_.number(2, 2, &version) && version == 42 &&
                 tiff_.number(layout_.firstDirectoryField(), 4, &firstDirectory_);
    }

    bool valid() const { return valid_; }
    uint64_t firstDirectory() const { return firstDirectory_; }
    uint64_t size() const { return block_.size() - start_; }
    std::string take() { return std::move(block_); }

    // Where the directory's entry for the tag lies; none when it has none.
    std::optional<uint64_t> entryOf(uint64_t directory, uint16_t tag) const {
        uint64_t entries = 0;
        if (directory == 0 || !tiff_.number(directory, 2, &entries)) {
            return std::nullopt;
        }
        for (uint64_t i = 0; i < entries && i < mostEntriesRead; ++i) {
            TiffEntry entry;
            if (!tiff_.entry(layout_, layout_.entryAt(directory, i), &entry)) {
                return std::nullopt;
            }
            if (entry.tag == tag) {
                return layout_.entryAt(directory, i);
            }
        }
        return std::nullopt;
    }

    // The one SHORT or LONG value of an entry.
    std::optional<uint64_t> valueAt(uint64_t at) const {
        TiffEntry entry;
        uint64_t value = 0;
        if (!tiff_.entry(layout_, at, &entry) || entry.count != 1 ||
            !tiff_.value(entry, 0, &value)) {
            return std::nullopt;
        }
        return value;
    }

    // Where the directory's link to the next one lies: just past its entries.
    std::optional<uint64_t> nextLinkOf(uint64_t directory) const {
        uint64_t entries = 0;
        uint64_t link = 0, next = 0;
        if (!tiff_.number(directory, 2, &entries) ||
            !tiff_.number(link = layout_.entryAt(directory, entries), 4, &next)) {
            return std::nullopt;
        }
        return link;
    }

    std::optional<uint64_t> number(uint64_t at, int bytes) const {
        uint64_t value = 0;
        return tiff_.number(at, bytes, &value) ? std::optional<uint64_t>(value) : std::nullopt;
    }

    std::string bytes(uint64_t at, uint64_t count) const {
        return at <= size() && count <= size() - at
                   ? block_.substr(size_t(start_ + at), size_t(count))
                   : std::string();
    }

    // The block made longer, its new bytes zero; it never grows past mostExifBytes.
    bool growTo(uint64_t bytes) {
        if (bytes > mostExifBytes) {
            return false;
        }
        if (bytes > size()) {
            block_.resize(size_t(start_ + bytes), '\0');
            readAt_ =
                readAtMemory(reinterpret_cast<const uint8_t*>(block_.data()) + start_, size());
        }
        return true;
    }

    // Writes within the block only; false where that would pass its end.
    bool put(uint64_t at, const std::string& bytes) {
        if (at > size() || bytes.size() > size() - at) {
            return false;
        }
        block_.replace(size_t(start_ + at), bytes.size(), bytes);
        return true;
    }

    bool putNumber(uint64_t at, int bytes, uint64_t value) {
        std::string raw(size_t(bytes), '\0');
        for (int i = 0; i < bytes; ++i) {
            raw[size_t(bigEndian_ ? bytes - 1 - i : i)] = char(uint8_t(value >> (8 * i)));
        }
        return put(at, raw);
    }

private:
    std::string block_;
    size_t start_;
    ReadAt readAt_;
    bool bigEndian_;
    TiffLayout layout_{false};
    TiffReader tiff_;
    bool valid_ = false;
    uint64_t firstDirectory_ = 0;
};

// libjpeg-turbo's lossless transform for the move.
int transformFor(const LosslessMove& move) {
    if (!move.transposes) {
        return move.flipsAcross ? (move.flipsDown ? TJXOP_ROT180 : TJXOP_HFLIP)
                                : (move.flipsDown ? TJXOP_VFLIP : TJXOP_NONE);
    }
    return move.flipsAcross ? (move.flipsDown ? TJXOP_TRANSVERSE : TJXOP_ROT90)
                            : (move.flipsDown ? TJXOP_ROT270 : TJXOP_TRANSPOSE);
}

// The thumbnail moved, its partial MCUs at a reversed edge trimmed, with the options given
// (TJXOPT_COPYNONE without its own markers); none when libjpeg-turbo cannot read it whole,
// warnings counting.
std::optional<std::string> transformed(const std::string& jpeg, const LosslessMove& move,
                                       int options) {
    tjhandle handle = tjInitTransform();
    if (handle == nullptr) {
        return std::nullopt;
    }
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    std::optional<std::string> moved;
    unsigned char* made = nullptr;
    unsigned long madeSize = 0;
    tjtransform transform = {};
    transform.op = transformFor(move);
    transform.options = TJXOPT_TRIM | options;
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
    if (tjDecompressHeader3(handle, bytes, jpeg.size(), &width, &height, &subsampling,
                            &colourspace) == 0 &&
        uint64_t(width) * uint64_t(height) <= mostThumbnailPixels &&
        tjTransform(handle, bytes, jpeg.size(), 1, &made, &madeSize, &transform,
                    TJFLAG_STOPONWARNING) == 0) {
        moved = std::string(reinterpret_cast<const char*>(made), madeSize);
    }
    tjFree(made);
    tjDestroy(handle);
    return moved;
}

struct Thumbnail {
    uint64_t offsetEntry, lengthEntry;  // IFD1's entries
    uint64_t offset, length;            // the JPEG's place in the block
};

std::optional<Thumbnail> thumbnailOf(const ExifInPlace& exif) {
    std::optional<uint64_t> link = exif.nextLinkOf(exif.firstDirectory());
    std::optional<uint64_t> second = link ? exif.number(*link, 4) : std::nullopt;
    if (!second || *second == 0) {
        return std::nullopt;
    }
    std::optional<uint64_t> offsetEntry = exif.entryOf(*second, thumbnailOffsetTag);
    std::optional<uint64_t> lengthEntry = exif.entryOf(*second, thumbnailLengthTag);
    if (!offsetEntry || !lengthEntry) {
        return std::nullopt;
    }
    std::optional<uint64_t> offset = exif.valueAt(*offsetEntry);
    std::optional<uint64_t> length = exif.valueAt(*lengthEntry);
    if (!offset || !length) {
        return std::nullopt;
    }
    return Thumbnail{*offsetEntry, *lengthEntry, *offset, *length};
}

// IFD1 unlinked, and the thumbnail's bytes zeroed where they lie inside the block.
void dropThumbnail(ExifInPlace& exif, const Thumbnail& thumbnail) {
    if (std::optional<uint64_t> link = exif.nextLinkOf(exif.firstDirectory())) {
        exif.putNumber(*link, 4, 0);
    }
    if (thumbnail.offset <= exif.size() && thumbnail.length <= exif.size() - thumbnail.offset) {
        exif.put(thumbnail.offset, std::string(size_t(thumbnail.length), '\0'));
    }
}

// A thumbnail's room: its own bytes, and where nothing follows it in the block but the byte
// that keeps the block's length even (as exiftool writes it), as many more as the block can
// grow by.
uint64_t roomOf(const ExifInPlace& exif, const Thumbnail& thumbnail) {
    uint64_t end = thumbnail.offset + thumbnail.length;
    bool last = end <= exif.size() && exif.size() - end <= 1;
    return last && exif.size() <= mostExifBytes ? thumbnail.length + (mostExifBytes - exif.size())
                                                : thumbnail.length;
}

// Where a moved thumbnail of this many bytes goes: its own place where it fits its room, else
// just past the block's end (on a word, as TIFF offsets like to be), where the block can grow
// by as much; none where neither holds it. A moved thumbnail can be larger than the stored one:
// libjpeg-turbo writes the standard Huffman tables, and one optimised for its own picture (as
// ImageMagick writes them) came back half as large again.
std::optional<uint64_t> placeFor(const ExifInPlace& exif, const Thumbnail& thumbnail,
                                 uint64_t bytes) {
    if (bytes <= roomOf(exif, thumbnail)) {
        return thumbnail.offset;
    }
    uint64_t end = exif.size() + exif.size() % 2;
    if (end <= mostExifBytes && bytes <= mostExifBytes - end) {
        return end;
    }
    return std::nullopt;
}

struct PlacedThumbnail {
    uint64_t offset;
    std::string jpeg;
};

// The moved thumbnail and its place: without its own markers (a JFIF header, say) where it has
// none with them.
std::optional<PlacedThumbnail> movedAndPlaced(const ExifInPlace& exif, const Thumbnail& thumbnail,
                                              const std::string& jpeg, const LosslessMove& move) {
    for (int options : {0, TJXOPT_COPYNONE}) {
        std::optional<std::string> moved = transformed(jpeg, move, options);
        if (!moved) {
            return std::nullopt;
        }
        if (std::optional<uint64_t> offset = placeFor(exif, thumbnail, moved->size())) {
            return PlacedThumbnail{*offset, std::move(*moved)};
        }
    }
    return std::nullopt;
}

// An entry's one value replaced, written in the entry's own type (SHORT or LONG).
void putValue(ExifInPlace& exif, uint64_t entry, uint64_t value) {
    std::optional<uint64_t> type = exif.number(entry + 2, 2);
    exif.put(entry + 8, std::string(4, '\0'));
    exif.putNumber(entry + 8, type == uint64_t(3) ? 2 : 4, value);
}

}  // namespace

std::string withMovedThumbnail(const std::string& block, const std::optional<LosslessMove>& move) {
    ExifInPlace exif(block);
    std::optional<Thumbnail> thumbnail = exif.valid() ? thumbnailOf(exif) : std::nullopt;
    if (!thumbnail || (move && *move == LosslessMove{})) {
        return block;
    }
    std::string jpeg = exif.bytes(thumbnail->offset, thumbnail->length);
    std::optional<PlacedThumbnail> placed =
        move && !jpeg.empty() ? movedAndPlaced(exif, *thumbnail, jpeg, *move) : std::nullopt;
    if (!placed || !exif.growTo(placed->offset + placed->jpeg.size())) {
        dropThumbnail(exif, *thumbnail);
        return exif.take();
    }
    exif.put(thumbnail->offset, std::string(size_t(thumbnail->length), '\0'));
    exif.put(placed->offset, placed->jpeg);
    putValue(exif, thumbnail->offsetEntry, placed->offset);
    putValue(exif, thumbnail->lengthEntry, placed->jpeg.size());
    return exif.take();
}

std::string withSwappedDimensions(const std::string& block) {
    ExifInPlace exif(block);
    std::optional<uint64_t> pointer =
        exif.valid() ? exif.entryOf(exif.firstDirectory(), exifDirectoryTag) : std::nullopt;
    std::optional<uint64_t> directory = pointer ? exif.valueAt(*pointer) : std::nullopt;
    std::optional<uint64_t> across =
        directory ? exif.entryOf(*directory, pixelXDimensionTag) : std::nullopt;
    std::optional<uint64_t> down =
        directory ? exif.entryOf(*directory, pixelYDimensionTag) : std::nullopt;
    if (!across || !down) {
        return block;
    }
    // Each entry keeps its tag, and takes the other's type, count and value.
    std::string acrossValue = exif.bytes(*across + 2, 10), downValue = exif.bytes(*down + 2, 10);
    exif.put(*across + 2, downValue);
    exif.put(*down + 2, acrossValue);
    return exif.take();
}

std::string exifThumbnail(const std::string& block) {
    ExifInPlace exif(block);
    std::optional<Thumbnail> thumbnail = exif.valid() ? thumbnailOf(exif) : std::nullopt;
    return thumbnail ? exif.bytes(thumbnail->offset, thumbnail->length) : std::string();
}
