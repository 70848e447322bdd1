#include "repairs/PngTail.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr uint64_t signatureBytes = 8;

uint32_t bigEndian(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
           uint32_t(bytes[3]);
}

// Where a PNG's image data starts, and where the tail to be rewritten starts: the EXIF copy
// that follows the image data when one came before it, else IEND.
struct Layout {
    uint64_t dataStart = 0;
    uint64_t tailStart = 0;  // 0: the chunks do not end in IEND as a PNG's must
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
        } else if (std::memcmp(type, "eXIf", 4) == 0) {
            exifBeforeData = exifBeforeData || !dataSeen;
            exifCopy = dataSeen && exifBeforeData && exifCopy == 0 ? at : exifCopy;
        } else if (exifCopy != 0) {
            return Layout{};  // something else follows the copy: not the tail libvips writes
        }
        at += 12 + uint64_t(length);
    }
}

// Moves the bytes from start to end later in the file by shift, last bytes first.
bool shiftLater(int descriptor, uint64_t start, uint64_t end, uint64_t shift) {
    static char buffer[1 << 20];
    while (end > start) {
        size_t count = size_t(end - start < sizeof buffer ? end - start : sizeof buffer);
        end -= count;
        if (pread(descriptor, buffer, count, off_t(end)) != ssize_t(count) ||
            pwrite(descriptor, buffer, count, off_t(end + shift)) != ssize_t(count)) {
            return false;
        }
    }
    return true;
}

bool writeAt(int descriptor, const std::string& bytes, uint64_t at) {
    return pwrite(descriptor, bytes.data(), bytes.size(), off_t(at)) == ssize_t(bytes.size());
}

}  // namespace

bool mendPngTail(const std::string& file, const std::vector<PngChunk>& storedTexts) {
    int descriptor = open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    Layout layout = layoutOf(descriptor);
    std::string texts;
    for (const PngChunk& text : storedTexts) {
        texts += pngChunkBytes(text);
    }
    // The text goes before the image data, where every reader looks for it.
    uint64_t end = layout.tailStart + texts.size();
    bool mended = layout.tailStart != 0 &&
                  (texts.empty() ||
                   (shiftLater(descriptor, layout.dataStart, layout.tailStart, texts.size()) &&
                    writeAt(descriptor, texts, layout.dataStart))) &&
                  writeAt(descriptor, pngChunkBytes(PngChunk{"IEND", ""}), end) &&
                  ftruncate(descriptor, off_t(end + 12)) == 0;
    return close(descriptor) == 0 && mended;
}
