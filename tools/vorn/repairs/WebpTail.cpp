#include "repairs/WebpTail.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

const std::string jpegExifHeader("Exif\0\0", 6);
constexpr uint64_t riffHeaderBytes = 12;
constexpr uint64_t largestTail = uint64_t(64) << 20;

uint32_t littleEndian(const char* bytes) {
    return uint32_t(uint8_t(bytes[0])) | uint32_t(uint8_t(bytes[1])) << 8 |
           uint32_t(uint8_t(bytes[2])) << 16 | uint32_t(uint8_t(bytes[3])) << 24;
}

std::string littleEndianBytes(uint32_t value) {
    return {char(value & 0xff), char(value >> 8 & 0xff), char(value >> 16 & 0xff),
            char(value >> 24)};
}

// Where the EXIF chunk starts, 0 when there is none; false when the chunks do not fill the file.
bool findExif(int descriptor, uint64_t fileSize, uint64_t* exif) {
    *exif = 0;
    for (uint64_t at = riffHeaderBytes; at < fileSize;) {
        char header[8];
        if (pread(descriptor, header, sizeof header, off_t(at)) != ssize_t(sizeof header)) {
            return false;
        }
        uint64_t size = littleEndian(header + 4);
        *exif = *exif == 0 && std::memcmp(header, "EXIF", 4) == 0 ? at : *exif;
        at += 8 + size + (size & 1);
        if (at > fileSize) {
            return false;
        }
    }
    return true;
}

// The chunks from the EXIF chunk on, that chunk without the JPEG header.
std::string mendedTail(const std::string& tail) {
    uint32_t size = littleEndian(tail.data() + 4);
    std::string exif = tail.substr(8 + jpegExifHeader.size(), size - jpegExifHeader.size());
    std::string rest = tail.substr(8 + size + (size & 1));
    std::string chunk = "EXIF" + littleEndianBytes(uint32_t(exif.size())) + exif;
    return (exif.size() % 2 == 0 ? chunk : chunk + '\0') + rest;
}

// Rewrites the chunks from the EXIF chunk at exif to the end of the file, and the RIFF size.
bool rewriteTail(int descriptor, uint64_t exif, uint64_t end) {
    std::string tail(size_t(end - exif), '\0');
    if (pread(descriptor, tail.data(), tail.size(), off_t(exif)) != ssize_t(tail.size())) {
        return false;
    }
    if (littleEndian(tail.data() + 4) < jpegExifHeader.size() ||
        tail.compare(8, jpegExifHeader.size(), jpegExifHeader) != 0) {
        return true;  // it starts at the TIFF header already
    }
    std::string mended = mendedTail(tail);
    std::string riffSize = littleEndianBytes(uint32_t(exif + mended.size() - 8));
    return pwrite(descriptor, mended.data(), mended.size(), off_t(exif)) ==
               ssize_t(mended.size()) &&
           ftruncate(descriptor, off_t(exif + mended.size())) == 0 &&
           pwrite(descriptor, riffSize.data(), riffSize.size(), 4) == ssize_t(riffSize.size());
}

}  // namespace

bool mendWebpTail(const std::string& file) {
    int descriptor = open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    off_t end = lseek(descriptor, 0, SEEK_END);
    uint64_t exif = 0;
    bool mended = end > 0 && findExif(descriptor, uint64_t(end), &exif) &&
                  (exif == 0 || uint64_t(end) - exif > largestTail ||
                   rewriteTail(descriptor, exif, uint64_t(end)));
    return close(descriptor) == 0 && mended;
}
