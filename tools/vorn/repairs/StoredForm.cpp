#include "repairs/StoredForm.h"

#include <unistd.h>

#include <jxl/decode_cxx.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "repairs/JpegSegments.h"
#include "repairs/TiffFields.h"
#include "repairs/TiffReader.h"

namespace {

constexpr uint64_t paletteColour = 3;
constexpr uint64_t separatePlanes = 2;
constexpr uint64_t mostEntriesRead = 4096;
constexpr int oldJpegCompression = 6, jpegCompression = 7, webpCompression = 50001;

int jpegQuality(const ReadAt& readAt);
bool lossyWebp(const ReadAt& readAt);

// The bytes from start on, size of them, as a file of their own.
ReadAt windowOf(const ReadAt& readAt, uint64_t start, uint64_t size) {
    return [&readAt, start, size](uint64_t offset, uint8_t* into, size_t wanted) -> size_t {
        return offset < size
                   ? readAt(start + offset, into, size_t(std::min<uint64_t>(wanted, size - offset)))
                   : 0;
    };
}

// The quality of a JPEG-compressed TIFF's samples, from the quantisation tables its JPEGTables
// tag holds (an abbreviated JPEG stream of tables that every strip's or tile's data uses).
int jpegTablesQuality(const ReadAt& readAt, const TiffReader& tiff, const TiffLayout& layout,
                      const TiffEntry& tables) {
    uint64_t at = tables.values;
    if (tables.count > uint64_t(layout.offsetBytes) &&
        !tiff.number(tables.values, layout.offsetBytes, &at)) {
        return 0;
    }
    return jpegQuality(windowOf(readAt, at, tables.count));
}

// Whether a WebP-compressed TIFF's samples went through WebP's lossy coder, as its first strip
// or tile, a WebP file of its own, tells.
bool lossyWebpStrips(const ReadAt& readAt, const TiffReader& tiff,
                     const std::optional<TiffEntry>& offsets,
                     const std::optional<TiffEntry>& byteCounts) {
    uint64_t at = 0, bytes = 0;
    if (!offsets || !byteCounts || !tiff.value(*offsets, 0, &at) ||
        !tiff.value(*byteCounts, 0, &bytes)) {
        return true;  // nothing tells: taken as lossy, which asks nothing more of the writer
    }
    return lossyWebp(windowOf(readAt, at, bytes));
}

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
    std::optional<TiffEntry> jpegTables, stripOffsets, stripByteCounts;
    for (uint64_t i = 0; i < entries && i < mostEntriesRead; ++i) {
        TiffEntry entry;
        uint64_t value = 0;
        if (!tiff.entry(layout, layout.entryAt(directory, i), &entry)) {
            break;
        }
        uint64_t tag = entry.tag;
        tiled = tiled || tag == tileWidthTag;
        if (tag == jpegTablesTag) {
            jpegTables = entry;
        } else if (tag == stripOffsetsTag || tag == tileOffsetsTag) {
            stripOffsets = entry;
        } else if (tag == stripByteCountsTag || tag == tileByteCountsTag) {
            stripByteCounts = entry;
        }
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
        } else if (tag == sampleFormatTag) {
            form.tiffSampleFormat = int(value);
        }
    }
    form.resolutionRead = true;
    form.resolution = tiffResolution(readAt);
    bool jpegCompressed =
        form.tiffCompression == jpegCompression || form.tiffCompression == oldJpegCompression;
    form.lossy = jpegCompressed || (form.tiffCompression == webpCompression &&
                                    lossyWebpStrips(readAt, tiff, stripOffsets, stripByteCounts));
    form.quality =
        jpegCompressed && jpegTables ? jpegTablesQuality(readAt, tiff, layout, *jpegTables) : 0;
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

// The example luminance table of the JPEG standard (its Annex K), in zigzag order as DQT
// segments hold it, which the IJG's libjpeg scales for every quality, and so every encoder
// built on it.
const uint8_t standardLuminance[64] = {16,  11, 12, 14,  12,  10,  16,  14,  13, 14,  18,  17,  16,
                                       19,  24, 40, 26,  24,  22,  22,  24,  49, 35,  37,  29,  40,
                                       58,  51, 61, 60,  57,  51,  56,  55,  64, 72,  92,  78,  64,
                                       68,  87, 69, 55,  56,  80,  109, 81,  87, 95,  98,  103, 104,
                                       103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};

// A standard table's value as libjpeg scales it for quality, kept to what the table's
// precision holds: 8 bits in baseline files, else 15.
int scaledValue(int standard, int quality, bool sixteenBits) {
    int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    return std::clamp((standard * scale + 50) / 100, 1, sixteenBits ? 32767 : 255);
}

// A JPEG's luminance quantisation table (table 0), from its DQT segments before the first
// scan.
struct LuminanceTable {
    int values[64] = {};
    bool found = false;
    bool sixteenBits = false;
};

void readQuantisationSegment(const ReadAt& readAt, uint64_t at, uint64_t end,
                             LuminanceTable* luminance) {
    while (at < end) {
        uint8_t kind = 0;
        if (readAt(at, &kind, 1) != 1) {
            return;
        }
        int precisionBytes = (kind >> 4) == 0 ? 1 : 2, table = kind & 15;
        uint8_t values[128];
        size_t bytes = size_t(64 * precisionBytes);
        if (at + 1 + bytes > end || readAt(at + 1, values, bytes) != bytes) {
            return;
        }
        if (table == 0) {
            for (int k = 0; k < 64; ++k) {
                luminance->values[k] =
                    precisionBytes == 1 ? values[k] : values[2 * k] << 8 | values[2 * k + 1];
            }
            luminance->found = true;
            luminance->sixteenBits = precisionBytes == 2;
        }
        at += 1 + bytes;
    }
}

LuminanceTable luminanceTableOf(const ReadAt& readAt) {
    LuminanceTable luminance;
    walkJpegSegments(readAt, [&](const JpegSegment& segment) {
        if (segment.marker == 0xdb) {
            readQuantisationSegment(readAt, segment.contents, segment.contents + segment.length,
                                    &luminance);
        }
        return true;
    });
    return luminance;
}

// The quality whose libjpeg luminance table lies nearest the file's, the higher one of equals;
// 0 when the file has none. The luminance table alone decides: where the two tables were made
// for different qualities (cjpeg -quality 90,50), the picture's detail is in the luminance, and
// encoding it again at the chrominance's quality would lose what the file kept.
int jpegQuality(const ReadAt& readAt) {
    LuminanceTable luminance = luminanceTableOf(readAt);
    if (!luminance.found) {
        return 0;
    }
    int best = 0;
    long bestDistance = 0;
    for (int quality = 100; quality >= 1; --quality) {
        long distance = 0;
        for (int k = 0; k < 64; ++k) {
            distance += std::abs(luminance.values[k] -
                                 scaledValue(standardLuminance[k], quality, luminance.sixteenBits));
        }
        if (best == 0 || distance < bestDistance) {
            best = quality;
            bestDistance = distance;
        }
    }
    return best;
}

// How a colour JPEG's first frame samples its two chroma components against its luma, from
// each component's sampling factors (across in the high four bits, down in the low).
JpegChroma jpegChromaOf(const ReadAt& readAt) {
    std::optional<JpegSegment> frame = firstFrameSegment(readAt);
    uint8_t header[6 + 3 * 3];
    if (!frame || frame->length < sizeof header ||
        readAt(frame->contents, header, sizeof header) != sizeof header || header[5] != 3) {
        return JpegChroma::none;
    }
    uint8_t luma = header[7], blue = header[10], red = header[13];
    if (blue == luma && red == luma) {
        return JpegChroma::full;
    }
    return luma == 0x22 && blue == 0x11 && red == 0x11 ? JpegChroma::halved : JpegChroma::other;
}

// A JPEG states a resolution in its JFIF header's units, 1 for inches and 2 for centimetres,
// or with 0 the pixels' shape only. The segments before the first scan are walked for it.
std::optional<Resolution> jfifResolution(const ReadAt& readAt) {
    std::optional<Resolution> stated;
    walkJpegSegments(readAt, [&](const JpegSegment& segment) {
        uint8_t jfif[12];
        if (segment.marker != 0xe0 || segment.length < sizeof jfif ||
            readAt(segment.contents, jfif, sizeof jfif) != sizeof jfif ||
            std::memcmp(jfif, "JFIF\0", 5) != 0) {
            return true;
        }
        double x = jfif[8] << 8 | jfif[9], y = jfif[10] << 8 | jfif[11];
        if (jfif[7] == 0) {
            stated = shapeOf(x, y);
        } else if ((jfif[7] == 1 || jfif[7] == 2) && x > 0 && y > 0) {
            double millimetres = jfif[7] == 1 ? 25.4 : 10.0;
            stated = Resolution{x / millimetres, y / millimetres};
        }
        return false;
    });
    return stated;
}

// Whether a file of a format other than TIFF states a resolution in a header that vorn reads,
// and which; formats that hold it only in EXIF, if at all, are read as stating none.
void readResolution(const ReadAt& readAt, const uint8_t* head, size_t got, StoredForm& form) {
    bool png = form.png.colourType >= 0;
    bool jpeg = got >= 3 && std::memcmp(head, "\xff\xd8\xff", 3) == 0;
    if (png || jpeg) {
        form.resolutionRead = true;
        form.resolution = png ? form.png.resolution : jfifResolution(readAt);
        return;
    }
    // WebP, HEIF and AVIF, GIF, PNM, JPEG XL (a codestream or its box) and JPEG 2000 (a JP2
    // box or a codestream).
    static const char* const signatures[] = {
        "RIFF", "GIF8", "\xff\x0a", "\0\0\0\x0cJXL ", "\0\0\0\x0cjP  ", "\xff\x4f\xff\x51"};
    static const size_t lengths[] = {4, 4, 2, 8, 8, 4};
    bool heif = got >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0;
    bool pnm = got >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6';
    bool onlyInExif = heif || pnm;
    for (size_t i = 0; i < std::size(signatures); ++i) {
        onlyInExif =
            onlyInExif || (got >= lengths[i] && std::memcmp(head, signatures[i], lengths[i]) == 0);
    }
    form.resolutionRead = onlyInExif;
}

// The top-level boxes of an ISO base media file (JPEG XL's and JP2's containers): the offset
// and size of the first box of the type, past its header; none when there is no such box.
struct Box {
    uint64_t contents = 0;
    uint64_t size = 0;  // 0: to the end of the file
};

std::optional<Box> findBox(const ReadAt& readAt, const char* type) {
    TiffReader numbers(readAt, true);
    uint64_t at = 0;
    for (int box = 0; box < 1024; ++box) {
        uint64_t size = 0;
        uint8_t boxType[4];
        if (!numbers.number(at, 4, &size) || readAt(at + 4, boxType, 4) != 4) {
            return std::nullopt;
        }
        uint64_t header = 8;
        if (size == 1) {  // a 64-bit size follows
            header = 16;
            if (!numbers.number(at + 8, 8, &size)) {
                return std::nullopt;
            }
        }
        if (std::memcmp(boxType, type, 4) == 0) {
            return Box{at + header, size == 0 ? 0 : size - header};
        }
        if (size < header) {
            return std::nullopt;  // the last box, or a garbled one
        }
        at += size;
    }
    return std::nullopt;
}

// A JPEG 2000 codestream is lossy when its main header asks for the irreversible 9-7 wavelet or
// quantises the coefficients (COD's transform byte 0, or a QCD style other than none). A
// reversible codestream cut short of its last coding passes is lossy too, which only its packet
// headers tell: that is not read here.
bool lossyJpeg2000Codestream(const ReadAt& readAt, uint64_t at) {
    TiffReader numbers(readAt, true);
    uint64_t marker = 0, length = 0, value = 0;
    if (!numbers.number(at, 2, &marker) || marker != 0xff4f) {  // SOC
        return false;
    }
    at += 2;
    for (int segment = 0; segment < 256; ++segment) {
        if (!numbers.number(at, 2, &marker) || !numbers.number(at + 2, 2, &length) ||
            marker == 0xff90) {  // SOT: the main header has ended
            return false;
        }
        if (marker == 0xff52 && numbers.number(at + 13, 1, &value) && value == 0) {  // COD
            return true;
        }
        if (marker == 0xff5c && numbers.number(at + 4, 1, &value) && (value & 0x1f) != 0) {  // QCD
            return true;
        }
        at += 2 + length;
    }
    return false;
}

bool lossyJpeg2000(const ReadAt& readAt, bool inBoxes) {
    if (!inBoxes) {
        return lossyJpeg2000Codestream(readAt, 0);
    }
    std::optional<Box> codestream = findBox(readAt, "jp2c");
    return codestream && lossyJpeg2000Codestream(readAt, codestream->contents);
}

// What libjxl says of the first size bytes: lossy or not, or nothing yet when it needs more.
std::optional<bool> jpegXlHeaderSaysLossy(const uint8_t* bytes, size_t size, bool whole) {
    JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    if (!decoder ||
        JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.get(), bytes, size) != JXL_DEC_SUCCESS) {
        return false;
    }
    if (whole) {
        JxlDecoderCloseInput(decoder.get());
    }
    JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
    JxlBasicInfo info;
    if (status == JXL_DEC_NEED_MORE_INPUT && !whole) {
        return std::nullopt;
    }
    return status == JXL_DEC_BASIC_INFO &&
           JxlDecoderGetBasicInfo(decoder.get(), &info) == JXL_DEC_SUCCESS &&
           info.uses_original_profile == JXL_FALSE;
}

// A JPEG XL file is lossy when its samples are stored in XYB rather than in their own colour
// space, as libjxl's lossy modes store them, or when it holds a JPEG's reconstruction data (a
// jbrd box): its samples are then that JPEG's, quantised already. libjxl reads the header from
// the file's start; metadata boxes before the codestream are read up to 16 MiB.
bool lossyJpegXl(const ReadAt& readAt) {
    if (findBox(readAt, "jbrd")) {
        return true;
    }
    std::vector<uint8_t> start;
    for (size_t wanted = size_t(1) << 16; wanted <= size_t(16) << 20; wanted *= 4) {
        start.resize(wanted);
        size_t got = readAt(0, start.data(), wanted);
        if (std::optional<bool> lossy = jpegXlHeaderSaysLossy(start.data(), got, got < wanted)) {
            return *lossy;
        }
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
    bool boxes = got >= 12 && std::memcmp(head, "\0\0\0\x0c", 4) == 0;
    bool jpegXl = (got >= 2 && std::memcmp(head, "\xff\x0a", 2) == 0) ||
                  (boxes && std::memcmp(head + 4, "JXL \r\n\x87\n", 8) == 0);
    bool jp2 = boxes && std::memcmp(head + 4, "jP  \r\n\x87\n", 8) == 0;
    bool jpeg2000 = jp2 || (got >= 4 && std::memcmp(head, "\xff\x4f\xff\x51", 4) == 0);
    form.lossy = jpeg || heif || (webp && lossyWebp(readAt)) || (jpegXl && lossyJpegXl(readAt)) ||
                 (jpeg2000 && lossyJpeg2000(readAt, jp2));
    form.quality = jpeg ? jpegQuality(readAt) : 0;
    form.jpegChroma = jpeg ? jpegChromaOf(readAt) : JpegChroma::none;
    form.plainBits = got >= 2 && std::memcmp(head, "P1", 2) == 0;
    // A PNG starts with its signature and the IHDR chunk: depth at byte 24, colour type at 25.
    if (got == sizeof head && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 &&
        std::memcmp(head + 12, "IHDR", 4) == 0) {
        bool gray = head[25] == 0 || head[25] == 4;  // palette depths count indices, not samples
        form.bitsPerSample = gray ? head[24] : 0;
        form.png = pngFactsOf(readAt);
    }
    readResolution(readAt, head, got, form);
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
