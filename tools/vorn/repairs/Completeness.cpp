#include "repairs/Completeness.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "repairs/JpegSegments.h"
#include "repairs/TiffReader.h"

namespace {

// Reads a file front to back through a buffer, for structures walked byte by byte.
class Cursor {
public:
    explicit Cursor(const ReadAt& readAt) : readAt_(readAt) {}

    bool byte(uint8_t* value) {
        if (offset_ < bufferStart_ || offset_ >= bufferStart_ + bufferSize_) {
            bufferStart_ = offset_;
            bufferSize_ = readAt_(offset_, buffer_, sizeof buffer_);
            if (bufferSize_ == 0) {
                return false;
            }
        }
        *value = buffer_[offset_ - bufferStart_];
        ++offset_;
        return true;
    }
    void skip(uint64_t count) { offset_ += count; }
    uint64_t offset() const { return offset_; }
    // True when the file holds the byte at offset.
    bool holds(uint64_t offset) const {
        uint8_t last;
        return readAt_(offset, &last, 1) == 1;
    }

private:
    const ReadAt& readAt_;
    uint8_t buffer_[1 << 16];
    uint64_t bufferStart_ = 0;
    size_t bufferSize_ = 0;
    uint64_t offset_ = 0;
};

// The data sub-blocks that follow a GIF extension or image: sized blocks up to an empty one.
bool skipSubBlocks(Cursor& gif) {
    for (uint8_t size = 0;;) {
        if (!gif.byte(&size)) {
            return false;
        }
        if (size == 0) {
            return true;
        }
        gif.skip(size);
    }
}

// A colour table follows when the flags' top bit is set: 3 bytes for each of 2^(n+1) colours.
void skipColourTable(Cursor& gif, uint8_t flags) {
    if (flags & 0x80) {
        gif.skip(uint64_t(3) << ((flags & 7) + 1));
    }
}

// Counts a GIF's images up to its trailer; false when the file ends first or is garbled.
bool walkGif(const ReadAt& readAt, int* frames) {
    Cursor gif(readAt);
    uint8_t flags = 0;
    gif.skip(10);  // signature, screen width and height
    if (!gif.byte(&flags)) {
        return false;
    }
    gif.skip(2);  // background colour and aspect ratio
    skipColourTable(gif, flags);
    for (uint8_t block = 0;;) {
        if (!gif.byte(&block)) {
            return false;
        }
        if (block == 0x3b) {
            return true;
        }
        if (block == 0x21) {
            gif.skip(1);  // the extension's label
        } else if (block == 0x2c) {
            gif.skip(8);  // the image's place and size
            if (!gif.byte(&flags)) {
                return false;
            }
            skipColourTable(gif, flags);
            gif.skip(1);  // the LZW code size
            ++*frames;
        } else {
            return false;
        }
        if (!skipSubBlocks(gif)) {
            return false;
        }
    }
}

// True when every directory in a TIFF's chain lies inside the file.
bool tiffDirectoriesInside(const ReadAt& readAt, bool bigEndian, bool bigTiff) {
    TiffReader tiff(readAt, bigEndian);
    TiffLayout layout(bigTiff);
    uint64_t directory = 0, entries = 0;
    if (!tiff.number(layout.firstDirectoryField(), layout.offsetBytes, &directory)) {
        return false;
    }
    // A chain that loops is libtiff's to refuse; the walk only needs to end.
    for (int walked = 0; directory != 0 && walked < 65536; ++walked) {
        if (!tiff.number(directory, layout.countBytes, &entries) ||
            !tiff.number(layout.entryAt(directory, entries), layout.offsetBytes, &directory)) {
            return false;
        }
    }
    return true;
}

// True when the chunk's data and type, length bytes from at + 4, give the CRC stored after them.
bool pngChunkChecksumHolds(const ReadAt& readAt, uint64_t at, uint64_t length) {
    TiffReader numbers(readAt, true);
    uint64_t stored = 0;
    if (!numbers.number(at + 8 + length, 4, &stored)) {
        return false;
    }
    std::vector<uint8_t> block(1 << 16);
    uLong crc = crc32(0, nullptr, 0);
    for (uint64_t done = 0; done < 4 + length;) {
        size_t wanted = size_t(std::min<uint64_t>(block.size(), 4 + length - done));
        if (readAt(at + 4 + done, block.data(), wanted) != wanted) {
            return false;
        }
        crc = crc32(crc, block.data(), uInt(wanted));
        done += wanted;
    }
    return crc == stored;
}

// A chunk type that a PNG reader must understand to show the picture (the first letter's case
// bit clear) and that is none of the four the format defines.
bool isUnknownCritical(uint64_t type) {
    bool critical = (type >> 24 & 0x20) == 0;
    return critical && type != 0x49484452 && type != 0x504c5445 && type != 0x49444154 &&
           type != 0x49454e44;  // IHDR, PLTE, IDAT, IEND
}

// The type's four letters; "?" for a byte that is no ASCII letter.
std::string chunkTypeName(uint64_t type) {
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char letter = char(type >> shift & 0xff);
        name += std::isalpha(static_cast<unsigned char>(letter)) ? letter : '?';
    }
    return name;
}

// The zlib stream a PNG's IDAT chunks hold, inflated as the chunks come, the samples dropped:
// libvips 8.14 tells libpng to pass over the stream's Adler-32 checksum, so a byte changed in
// the image data, the chunk's CRC made to match, decodes as a picture with wrong pixels.
class ImageDataStream {
public:
    ImageDataStream() {
        started_ = inflateInit(&stream_) == Z_OK;
        inflating_ = started_;
    }
    ~ImageDataStream() {
        if (started_) {
            inflateEnd(&stream_);
        }
    }
    ImageDataStream(const ImageDataStream&) = delete;
    ImageDataStream& operator=(const ImageDataStream&) = delete;

    // Inflates the chunk's data, length bytes at at.
    void take(const ReadAt& readAt, uint64_t at, uint64_t length) {
        std::vector<uint8_t> block(1 << 16), samples(1 << 16);
        for (uint64_t done = 0; done < length && inflating_ && !ended_;) {
            size_t wanted = size_t(std::min<uint64_t>(block.size(), length - done));
            if (readAt(at + done, block.data(), wanted) != wanted) {
                return;
            }
            stream_.next_in = block.data();
            stream_.avail_in = uInt(wanted);
            while (stream_.avail_in > 0 && !ended_ && inflating_) {
                stream_.next_out = samples.data();
                stream_.avail_out = uInt(samples.size());
                int result = inflate(&stream_, Z_NO_FLUSH);
                ended_ = result == Z_STREAM_END;
                if (result != Z_OK && result != Z_STREAM_END) {
                    damage_ = stream_.msg != nullptr ? stream_.msg : "the stream does not inflate";
                    inflating_ = false;
                }
            }
            done += wanted;
        }
    }
    // zlib's words for what is wrong with the stream, once every IDAT chunk is taken; empty when
    // it inflates whole and holds its checksum, or when zlib could not start to tell.
    std::string damage() const {
        return !damage_.empty() || ended_ || !started_ ? damage_ : "the stream ends before its end";
    }

private:
    z_stream stream_ = {};
    bool started_ = false;
    bool inflating_ = false;  // started, and no failure yet
    bool ended_ = false;
    std::string damage_;
};

// Whether a PNG's chunks lie inside the file up to IEND, whether each chunk but IDAT holds its
// CRC (libpng fails on an IDAT chunk that does not, and CheckedSink.h sees it, but drops any
// other such chunk with a warning), whether the image data inflates whole and holds its
// checksum, and the first critical chunk it does not know.
void walkPng(const ReadAt& readAt, Completeness* completeness) {
    TiffReader chunks(readAt, true);  // PNG numbers are big-endian too
    ImageDataStream imageData;
    for (uint64_t at = 8;;) {
        uint64_t length = 0, type = 0;
        if (!chunks.number(at, 4, &length) || !chunks.number(at + 4, 4, &type)) {
            completeness->cutShort = true;
            return;
        }
        uint64_t end = at + 12 + length;
        uint8_t last;
        if (readAt(end - 1, &last, 1) != 1) {
            completeness->cutShort = true;
            return;
        }
        if (type == 0x49444154) {  // IDAT
            imageData.take(readAt, at + 8, length);
        } else if (!pngChunkChecksumHolds(readAt, at, length)) {
            completeness->failsChecksum = true;
        }
        if (isUnknownCritical(type) && completeness->unknownCriticalChunk.empty()) {
            completeness->unknownCriticalChunk = chunkTypeName(type);
        }
        if (type == 0x49454e44) {  // IEND
            completeness->imageDataDamage = imageData.damage();
            return;
        }
        at = end;
    }
}

// Where a JPEG's end-of-image marker that follows its first scan ends; none for a file cut
// short. Entropy-coded data holds no 0xFF 0xD9 (a 0xFF there is followed by 0 or a restart
// marker), so the first one after the scan's header ends the image.
std::optional<uint64_t> jpegEnd(const ReadAt& readAt) {
    uint64_t at = walkJpegSegments(readAt, [](const JpegSegment&) { return true; });
    if (at == 0) {
        return std::nullopt;
    }
    // Searched block by block; a block starts one byte early, in case the marker straddles two.
    static const char endOfImage[] = "\xff\xd9";
    std::vector<uint8_t> block(1 << 16);
    for (size_t got = 0; (got = readAt(at, block.data(), block.size())) > 1; at += got - 1) {
        if (const void* found = memmem(block.data(), got, endOfImage, 2)) {
            return at + uint64_t(static_cast<const uint8_t*>(found) - block.data()) + 2;
        }
    }
    return std::nullopt;
}

// How many bytes follow the end of a JPEG, where any of them is more than padding (0x00 or
// 0xFF): an image or a video appended to it; 0 otherwise.
uint64_t bytesAfterJpegEnd(const ReadAt& readAt, uint64_t end) {
    std::vector<uint8_t> block(1 << 16);
    uint64_t after = 0;
    bool padding = true;
    for (size_t got = 0; (got = readAt(end + after, block.data(), block.size())) > 0;) {
        padding = padding && std::all_of(block.begin(), block.begin() + long(got),
                                         [](uint8_t byte) { return byte == 0 || byte == 0xff; });
        after += got;
    }
    return padding ? 0 : after;
}

bool isSpace(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The next whole number of a PNM: whitespace and comments before it, one whitespace byte or
// the end of the file after it. False for anything else, a sign included.
bool pnmNumber(Cursor& pnm, uint64_t* value) {
    uint8_t c = 0;
    do {
        if (!pnm.byte(&c)) {
            return false;
        }
        while (c == '#') {
            while (c != '\n' && c != '\r') {
                if (!pnm.byte(&c)) {
                    return false;
                }
            }
        }
    } while (isSpace(c));
    *value = 0;
    for (int digits = 0; c >= '0' && c <= '9'; ++digits) {
        if (digits == 10) {
            return false;
        }
        *value = *value * 10 + uint64_t(c - '0');
        if (!pnm.byte(&c)) {
            return true;
        }
    }
    return isSpace(c);
}

// A plain PBM's samples are single digits, with or without whitespace between them.
bool holdsPlainBits(Cursor& pnm, uint64_t samples) {
    for (uint64_t seen = 0; seen < samples;) {
        uint8_t c = 0;
        if (!pnm.byte(&c)) {
            return false;
        }
        if (c == '0' || c == '1') {
            ++seen;
        } else if (!isSpace(c)) {
            return false;
        }
    }
    return true;
}

bool holdsPlainNumbers(Cursor& pnm, uint64_t samples) {
    uint64_t value = 0;
    for (uint64_t seen = 0; seen < samples; ++seen) {
        if (!pnmNumber(pnm, &value)) {
            return false;
        }
    }
    return true;
}

// True when a PNM (P1 to P6) declares a positive size and holds every sample of it.
bool pnmWhole(const ReadAt& readAt, uint8_t kind) {
    Cursor pnm(readAt);
    pnm.skip(2);
    bool bits = kind == '1' || kind == '4';
    uint64_t width = 0, height = 0, largest = 1;
    if (!pnmNumber(pnm, &width) || !pnmNumber(pnm, &height) ||
        (!bits && !pnmNumber(pnm, &largest))) {
        return false;
    }
    if (width == 0 || height == 0 || largest == 0 || largest > 65535) {
        return false;
    }
    uint64_t channels = kind == '3' || kind == '6' ? 3 : 1;
    uint64_t samples = width * height * channels;
    switch (kind) {
        case '1':
            return holdsPlainBits(pnm, samples);
        case '2':
        case '3':
            return holdsPlainNumbers(pnm, samples);
        case '4':
            return pnm.holds(pnm.offset() + (width + 7) / 8 * height - 1);
        default:
            return pnm.holds(pnm.offset() + samples * (largest > 255 ? 2 : 1) - 1);
    }
}

}  // namespace

Completeness completenessOf(const ReadAt& readAt) {
    Completeness completeness;
    uint8_t head[4] = {};
    size_t got = readAt(0, head, sizeof head);
    if (got >= 4 && std::memcmp(head, "GIF8", 4) == 0) {
        completeness.cutShort = !walkGif(readAt, &completeness.gifFrames);
    } else if (got >= 4 && (std::memcmp(head, "II", 2) == 0 || std::memcmp(head, "MM", 2) == 0) &&
               (head[2] == 42 || head[3] == 42 || head[2] == 43 || head[3] == 43)) {
        bool bigEndian = head[0] == 'M';
        bool bigTiff = (bigEndian ? head[3] : head[2]) == 43;
        completeness.cutShort = !tiffDirectoriesInside(readAt, bigEndian, bigTiff);
    } else if (got >= 4 && std::memcmp(head, "\x89PNG", 4) == 0) {
        walkPng(readAt, &completeness);
    } else if (got >= 3 && std::memcmp(head, "\xff\xd8\xff", 3) == 0) {
        std::optional<uint64_t> end = jpegEnd(readAt);
        completeness.cutShort = !end;
        completeness.bytesAfterJpeg = end ? bytesAfterJpegEnd(readAt, *end) : 0;
    } else if (got >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6') {
        completeness.cutShort = !pnmWhole(readAt, head[1]);
    }
    return completeness;
}
