#include "repairs/StoredForm.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "repairs/TiffReader.h"

namespace {

constexpr uint64_t paletteColour = 3;
constexpr uint64_t separatePlanes = 2;
constexpr uint64_t mostEntriesRead = 4096;

StoredForm tiffForm(const ReadAt& readAt, bool bigEndian) {
    TiffReader tiff(readAt, bigEndian);
    StoredForm form;
    uint64_t version = 0, directory = 0, entries = 0;
    if (!tiff.number(2, 2, &version) || (version != 42 && version != 43)) {
        return form;
    }
    form.isTiff = true;
    form.bigTiff = version == 43;
    TiffLayout layout(form.bigTiff);
    if (!tiff.number(layout.firstDirectoryField(), layout.offsetBytes, &directory) ||
        !tiff.number(directory, layout.countBytes, &entries)) {
        return form;
    }
    bool bitsSeen = false, palette = false, planes = false, tiled = false;
    for (uint64_t i = 0; i < entries && i < mostEntriesRead; ++i) {
        TiffEntry entry;
        uint64_t value = 0;
        if (!tiff.entry(layout, layout.entryAt(directory, i), &entry)) {
            break;
        }
        uint64_t tag = entry.tag;
        tiled = tiled || tag == tileWidthTag;
        // Every tag read here holds SHORT values.
        if (entry.valueBytes != 2 || !tiff.value(entry, 0, &value)) {
            continue;
        }
        if (tag == bitsPerSampleTag && !bitsSeen) {
            form.bitsPerSample = int(value);
            bitsSeen = true;
        } else if (tag == compressionTag) {
            form.tiffCompression = int(value);
        } else if (tag == predictorTag) {
            form.tiffPredictor = int(value);
        } else if (tag == photometricTag) {
            palette = value == paletteColour;
        } else if (tag == planarConfigurationTag) {
            planes = value == separatePlanes;
        }
    }
    form.bitsPerSample = palette ? 0 : form.bitsPerSample;
    form.tiledPlanes = tiled && planes;
    return form;
}

// A WebP is lossy when its first image chunk, at the top or in the first animation frame, is
// "VP8 " rather than "VP8L".
bool lossyWebp(const ReadAt& readAt) {
    uint64_t at = 12;
    for (int chunk = 0; chunk < 64; ++chunk) {
        uint8_t header[8];
        if (readAt(at, header, 8) != 8) {
            return false;
        }
        uint64_t size = uint64_t(header[4]) | uint64_t(header[5]) << 8 | uint64_t(header[6]) << 16 |
                        uint64_t(header[7]) << 24;
        if (std::memcmp(header, "VP8 ", 4) == 0) {
            return true;
        }
        if (std::memcmp(header, "VP8L", 4) == 0) {
            return false;
        }
        // An animation frame's own chunks follow its 16-byte frame header.
        at += std::memcmp(header, "ANMF", 4) == 0 ? 8 + 16 : 8 + size + (size & 1);
    }
    return false;
}

}  // namespace

StoredForm storedFormOf(const ReadAt& readAt) {
    uint8_t head[26] = {};
    size_t got = readAt(0, head, sizeof head);
    if (got >= 4 && (std::memcmp(head, "II", 2) == 0 || std::memcmp(head, "MM", 2) == 0)) {
        return tiffForm(readAt, head[0] == 'M');
    }
    StoredForm form;
    bool jpeg = got >= 3 && std::memcmp(head, "\xff\xd8\xff", 3) == 0;
    bool webp =
        got >= 16 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
    bool heif = got >= 12 && std::memcmp(head + 4, "ftyp", 4) == 0 &&
                (std::memcmp(head + 8, "hei", 3) == 0 || std::memcmp(head + 8, "avi", 3) == 0 ||
                 std::memcmp(head + 8, "mif1", 4) == 0);
    form.lossy = jpeg || heif || (webp && lossyWebp(readAt));
    form.plainBits = got >= 2 && std::memcmp(head, "P1", 2) == 0;
    // A PNG starts with its signature and the IHDR chunk: depth at byte 24, colour type at 25.
    if (got == sizeof head && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 &&
        std::memcmp(head + 12, "IHDR", 4) == 0) {
        bool gray = head[25] == 0 || head[25] == 4;  // palette depths count indices, not samples
        form.bitsPerSample = gray ? head[24] : 0;
        form.png = pngFactsOf(readAt);
    }
    return form;
}

ReadAt readAtFile(int descriptor) {
    return [descriptor](uint64_t offset, uint8_t* into, size_t size) -> size_t {
        ssize_t got = pread(descriptor, into, size, off_t(offset));
        return got > 0 ? size_t(got) : 0;
    };
}

ReadAt readAtMemory(const uint8_t* bytes, uint64_t size) {
    return [bytes, size](uint64_t offset, uint8_t* into, size_t wanted) -> size_t {
        size_t got = offset < size ? size_t(std::min<uint64_t>(wanted, size - offset)) : 0;
        std::memcpy(into, bytes + offset, got);
        return got;
    };
}

StoredForm storedFormOfFile(int descriptor) { return storedFormOf(readAtFile(descriptor)); }
