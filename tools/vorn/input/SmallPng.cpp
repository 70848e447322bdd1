#include "input/SmallPng.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "repairs/Completeness.h"
#include "repairs/StoredForm.h"

using vips::VImage;

// The file's bytes and libpng's reader over them, from the header's read to the rows'. libpng
// leaves by longjmp, so the functions that set its jump own no memory: it is all here.
class SmallPngReader {
public:
    SmallPngReader() = default;
    SmallPngReader(const SmallPngReader&) = delete;
    SmallPngReader& operator=(const SmallPngReader&) = delete;
    ~SmallPngReader() { png_destroy_read_struct(&png, &info, nullptr); }

    std::vector<uint8_t> bytes;  // the whole file
    size_t offset = 0;           // of the next byte libpng reads
    png_structp png = nullptr;
    png_infop info = nullptr;
    VImage metadata;
};

namespace {

// The pictures libvips's loader costs more than decoding: fewer pixels than 256x256, as for the
// read-back of a small PNG written (../output/PngReadBack.h).
constexpr uint64_t fewestPixelsForLibvips = uint64_t(1) << 16;
// A small picture's data with room for its text and profiles; a larger file goes to libvips.
constexpr off_t mostBytesRead = off_t(4) << 20;
constexpr size_t signatureAndHeaderBytes = 8 + 8 + 13 + 4;
// The chunks libpng stores (text, sPLT, unknown ones) as libvips's loader limits them, 98 kept
// (`vipsheader -a` on a PNG of 95 sPLT chunks and then text lists three of the text), and the
// text chunks it gives of those.
constexpr png_uint_32 libvipsChunkCache = 100;
constexpr int libvipsTexts = 50;
// libvips's resolution for a PNG without a pHYs chunk: 72 dpi, in whole pixels per metre.
constexpr png_uint_32 libvipsPixelsPerMetre = png_uint_32(72.0 / 2.54 * 100.0);
const char xmpKeyword[] = "XML:com.adobe.xmp";

uint32_t bigEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
           uint32_t(bytes[3]);
}

// Whether the signature and IHDR give a layout read here: 8 or 16 bits of gray, gray and
// alpha, RGB or RGBA, not interlaced, fewer pixels than libvips's loader is worth.
bool layoutTakenHere(const uint8_t (&start)[signatureAndHeaderBytes]) {
    if (std::memcmp(start, "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) != 0) {
        return false;
    }
    const uint8_t* header = start + 16;
    uint64_t width = bigEndian32(header), height = bigEndian32(header + 4);
    int depth = header[8], colourType = header[9], interlace = header[12];
    bool samples = (depth == 8 || depth == 16) &&
                   (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA ||
                    colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGB_ALPHA);
    return samples && interlace == PNG_INTERLACE_NONE && width > 0 && height > 0 &&
           width * height < fewestPixelsForLibvips;
}

// Whether an acTL chunk comes before the image data: an animation (APNG), whose frames libpng
// does not read. Walks the chunks by their lengths, within the bytes read.
bool isAnimation(const std::vector<uint8_t>& bytes) {
    size_t chunk = 8;
    while (chunk + 8 <= bytes.size()) {
        const uint8_t* type = bytes.data() + chunk + 4;
        if (std::memcmp(type, "acTL", 4) == 0) {
            return true;
        }
        if (std::memcmp(type, "IDAT", 4) == 0) {
            return false;
        }
        uint64_t length = bigEndian32(bytes.data() + chunk);
        if (length + 12 > bytes.size() - chunk) {
            return false;  // cut short: told by the file's completeness
        }
        chunk += size_t(length) + 12;
    }
    return false;
}

// The whole file as it is now, in one read where it fits; what could be read where it shrank.
std::vector<uint8_t> fileBytes(int descriptor, size_t size) {
    std::vector<uint8_t> bytes(size);
    size_t got = 0;
    while (got < size) {
        ssize_t part = pread(descriptor, bytes.data() + got, size - got, off_t(got));
        if (part < 0 && errno == EINTR) {
            continue;
        }
        if (part <= 0) {
            break;
        }
        got += size_t(part);
    }
    bytes.resize(got);
    return bytes;
}

void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void onWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep into, size_t count) {
    SmallPngReader& reader = *static_cast<SmallPngReader*>(png_get_io_ptr(png));
    if (count > reader.bytes.size() - reader.offset) {
        png_error(png, "the file ends early");
    }
    std::memcpy(into, reader.bytes.data() + reader.offset, count);
    reader.offset += count;
}

// The header through libpng, with the settings and transforms libvips's loader gives it: no
// check of an sRGB profile, 16-bit samples in the host's order. False when libpng stops on an
// error.
bool readHeader(SmallPngReader& reader) {
    if (setjmp(png_jmpbuf(reader.png)) != 0) {
        return false;
    }
    png_set_option(reader.png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    png_set_chunk_cache_max(reader.png, libvipsChunkCache);
    png_set_read_fn(reader.png, &reader, readBytes);
    png_read_info(reader.png, reader.info);
    if (png_get_bit_depth(reader.png, reader.info) == 16) {
        png_set_swap(reader.png);
    }
    png_read_update_info(reader.png, reader.info);
    return true;
}

// libvips's resolution: from pHYs, in pixels per millimetre where its unit is the metre, else
// its numbers as they are.
void setResolution(VImage& metadata, const SmallPngReader& reader) {
    png_uint_32 x = libvipsPixelsPerMetre, y = libvipsPixelsPerMetre;
    int unit = PNG_RESOLUTION_METER;
    png_get_pHYs(reader.png, reader.info, &x, &y, &unit);
    double perMillimetre = unit == PNG_RESOLUTION_METER ? 1000.0 : 1.0;
    vips_image_init_fields(metadata.get_image(), 1, 1, 1, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           VIPS_INTERPRETATION_B_W, x / perMillimetre, y / perMillimetre);
}

// The text libpng read before the image data, as libvips names it: the XMP packet as its
// blob, any other chunk as "png-comment-N-KEY", the first 50 only (every text chunk is kept
// from the stored bytes, ../repairs/PngChunks.h).
void setTexts(VImage& metadata, const SmallPngReader& reader) {
    png_textp texts = nullptr;
    int count = std::min(png_get_text(reader.png, reader.info, &texts, nullptr), libvipsTexts);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(texts[i].key, xmpKeyword) == 0) {
            vips_image_set_blob_copy(metadata.get_image(), VIPS_META_XMP_NAME, texts[i].text,
                                     std::strlen(texts[i].text));
        } else {
            char field[256];
            std::snprintf(field, sizeof field, "png-comment-%d-%s", i, texts[i].key);
            vips_image_set_string(metadata.get_image(), field, texts[i].text);
        }
    }
}

// bKGD's colour, scaled to 8 bits for 8-bit samples as libvips does: by whole division.
void setBackground(VImage& metadata, const SmallPngReader& reader) {
    png_color_16p background = nullptr;
    if (!png_get_bKGD(reader.png, reader.info, &background)) {
        return;
    }
    int scale = png_get_bit_depth(reader.png, reader.info) == 16 ? 256 : 1;
    bool gray = (png_get_color_type(reader.png, reader.info) & PNG_COLOR_MASK_COLOR) == 0;
    double colour[3] = {double(background->red / scale), double(background->green / scale),
                        double(background->blue / scale)};
    if (gray) {
        colour[0] = double(background->gray / scale);
    }
    vips_image_set_array_double(metadata.get_image(), "background", colour, gray ? 1 : 3);
}

// The fields libvips's PNG loader gives the image, on an image of no pixels that carries them.
VImage metadataOfHeader(const SmallPngReader& reader) {
    VImage metadata(vips_image_new_memory());
    setResolution(metadata, reader);
    png_charp name = nullptr;
    png_bytep profile = nullptr;
    png_uint_32 profileBytes = 0;
    int compression = 0;
    if (png_get_iCCP(reader.png, reader.info, &name, &compression, &profile, &profileBytes)) {
        vips_image_set_blob_copy(metadata.get_image(), VIPS_META_ICC_NAME, profile, profileBytes);
    }
    setTexts(metadata, reader);
    setBackground(metadata, reader);
    vips_image_set_string(metadata.get_image(), VIPS_META_LOADER, "pngload");
    vips_image_set_int(metadata.get_image(), VIPS_META_SEQUENTIAL, 1);  // rows read in order
    return metadata;
}

// The picture's shape from libpng's header, once transformed.
PictureShape shapeOf(const SmallPngReader& reader) {
    PictureShape shape;
    shape.width = int32_t(png_get_image_width(reader.png, reader.info));
    shape.pageHeight = int32_t(png_get_image_height(reader.png, reader.info));
    shape.planes = png_get_channels(reader.png, reader.info);
    shape.bytesPerSample = png_get_bit_depth(reader.png, reader.info) / 8;
    shape.hasAlpha = (png_get_color_type(reader.png, reader.info) & PNG_COLOR_MASK_ALPHA) != 0;
    return shape;
}

// Whether libpng's header holds what libvips reads otherwise than here: transparency entries,
// which it makes an alpha channel, and an EXIF block, whose tags it reads into fields.
bool readOtherwiseByLibvips(const SmallPngReader& reader) {
    return png_get_valid(reader.png, reader.info, PNG_INFO_tRNS | PNG_INFO_eXIf) != 0;
}

}  // namespace

bool openSmallPng(OpenedImage& opened, int descriptor, const struct stat& file) {
    uint8_t start[signatureAndHeaderBytes];
    if (!S_ISREG(file.st_mode) || file.st_size > mostBytesRead ||
        pread(descriptor, start, sizeof start, 0) != ssize_t(sizeof start) ||
        !layoutTakenHere(start)) {
        return false;
    }
    auto reader = std::make_shared<SmallPngReader>();
    reader->bytes = fileBytes(descriptor, size_t(file.st_size));
    if (isAnimation(reader->bytes)) {
        return false;
    }
    ReadAt readAt = readAtMemory(reader->bytes.data(), reader->bytes.size());
    Completeness completeness = completenessOf(readAt);
    StoredForm storedForm = storedFormOf(readAt);
    bool damaged = completeness.cutShort || completeness.failsChecksum ||
                   !completeness.unknownCriticalChunk.empty() ||
                   !completeness.imageDataDamage.empty();
    if (!damaged) {
        reader->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
        reader->info = reader->png != nullptr ? png_create_info_struct(reader->png) : nullptr;
        if (reader->info == nullptr) {
            throw std::bad_alloc();
        }
        if (!readHeader(*reader) || readOtherwiseByLibvips(*reader)) {
            return false;
        }
        PictureShape shape = shapeOf(*reader);
        if (png_get_rowbytes(reader->png, reader->info) !=
            size_t(shape.width) * size_t(shape.planes * shape.bytesPerSample)) {
            return false;
        }
        reader->metadata = metadataOfHeader(*reader);
        opened.shape = shape;
        opened.smallPng = std::move(reader);
    }
    opened.formatName = "PNG";
    opened.uprightShape = opened.shape;
    opened.storedForm = std::move(storedForm);
    opened.completeness = completeness;
    return true;
}

VImage smallPngMetadata(const SmallPngReader& png) { return png.metadata; }

bool readSmallPngRows(SmallPngReader& png, hostemu::Image& pixels) {
    if (setjmp(png_jmpbuf(png.png)) != 0) {
        return false;
    }
    for (int32_t y = 0; y < pixels.height(); ++y) {
        png_read_row(png.png, pixels.row(y), nullptr);
    }
    return true;
}
