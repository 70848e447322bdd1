#include "repairs/PngTail.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "repairs/StatedResolution.h"

namespace {

constexpr uint64_t signatureBytes = 8;

uint32_t bigEndian(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
           uint32_t(bytes[3]);
}

// Where a PNG's image data starts, and where the tail to be rewritten starts: the EXIF copy
// that follows the image data when one came before it, else IEND; and the pHYs chunk before
// the image data.
struct Layout {
    uint64_t dataStart = 0;
    uint64_t tailStart = 0;  // 0: the chunks do not end in IEND as a PNG's must
    uint64_t resolutionStart = 0;
    uint64_t resolutionEnd = 0;
};

Layout layoutOf(int descriptor) {
    Layout layout;
    bool exifBeforeData = false;
    uint64_t exifCopy = 0;
    for (uint64_t at = signatureBytes;;) {
        uint8_t header[8];
        if (pread(descriptor, header, sizeof header, off_t(at)) != ssize_t(sizeof header)) {
            return Layout{};
        }
        uint32_t length = bigEndian(header);
        const char* type = reinterpret_cast<const char*>(header + 4);
        bool dataSeen = layout.dataStart != 0;
        if (std::memcmp(type, "IEND", 4) == 0) {
            layout.tailStart = exifCopy != 0 ? exifCopy : at;
            return dataSeen ? layout : Layout{};
        }
        if (std::memcmp(type, "IDAT", 4) == 0) {
            layout.dataStart = dataSeen ? layout.dataStart : at;
        } else if (std::memcmp(type, "pHYs", 4) == 0 && !dataSeen) {
            layout.resolutionStart = at;
            layout.resolutionEnd = at + 12 + uint64_t(length);
        } else if (std::memcmp(type, "eXIf", 4) == 0) {
            exifBeforeData = exifBeforeData || !dataSeen;
            exifCopy = dataSeen && exifBeforeData && exifCopy == 0 ? at : exifCopy;
        } else if (exifCopy != 0) {
            return Layout{};  // something else follows the copy: not the tail libvips writes
        }
        at += 12 + uint64_t(length);
    }
}

// Moves count bytes from `from` to `to` in the file, as memmove does: last bytes first when
// they move later.
bool moveBytes(int descriptor, uint64_t from, uint64_t to, uint64_t count) {
    if (from == to) {
        return true;
    }
    static char buffer[1 << 20];
    for (uint64_t done = 0; done < count;) {
        size_t part = size_t(count - done < sizeof buffer ? count - done : sizeof buffer);
        uint64_t at = to > from ? count - done - part : done;
        if (pread(descriptor, buffer, part, off_t(from + at)) != ssize_t(part) ||
            pwrite(descriptor, buffer, part, off_t(to + at)) != ssize_t(part)) {
            return false;
        }
        done += part;
    }
    return true;
}

// The pHYs chunk of a shape: its two numbers, then the unit 0.
std::string shapeChunk(const Resolution& shape) {
    WholeShape whole = wholeShapeOf(shape);
    std::string data;
    for (uint32_t number : {whole.x, whole.y}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            data += char(uint8_t(number >> shift));
        }
    }
    return pngChunkBytes(PngChunk{"pHYs", data + '\0'});
}

// The chunks before the image data as they are to be: without pHYs where no resolution is to
// be stated, a shape's in place of libvips's, with the text chunks after the others.
bool newHead(int descriptor, const Layout& layout, const std::optional<Resolution>& resolution,
             const std::vector<PngChunk>& texts, std::string* head) {
    head->resize(size_t(layout.dataStart - signatureBytes));
    if (pread(descriptor, head->data(), head->size(), off_t(signatureBytes)) !=
        ssize_t(head->size())) {
        return false;
    }
    if ((!resolution || resolution->shapeOnly) && layout.resolutionStart != 0) {
        head->replace(size_t(layout.resolutionStart - signatureBytes),
                      size_t(layout.resolutionEnd - layout.resolutionStart),
                      resolution ? shapeChunk(*resolution) : "");
    }
    for (const PngChunk& text : texts) {
        *head += pngChunkBytes(text);
    }
    return true;
}

bool writeAt(int descriptor, const std::string& bytes, uint64_t at) {
    return pwrite(descriptor, bytes.data(), bytes.size(), off_t(at)) == ssize_t(bytes.size());
}

}  // namespace

bool mendPngTail(const std::string& file, const std::vector<PngChunk>& texts,
                 const std::optional<Resolution>& resolution) {
    int descriptor = open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    Layout layout = layoutOf(descriptor);
    std::string head;
    uint64_t dataLength = layout.tailStart - layout.dataStart;
    bool mended =
        layout.tailStart != 0 && newHead(descriptor, layout, resolution, texts, &head) &&
        moveBytes(descriptor, layout.dataStart, signatureBytes + head.size(), dataLength) &&
        writeAt(descriptor, head, signatureBytes);
    uint64_t end = signatureBytes + head.size() + dataLength;
    mended = mended && writeAt(descriptor, pngChunkBytes(PngChunk{"IEND", ""}), end) &&
             ftruncate(descriptor, off_t(end + 12)) == 0;
    return close(descriptor) == 0 && mended;
}
