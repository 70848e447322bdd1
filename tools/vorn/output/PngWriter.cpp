#include "output/PngWriter.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "Failure.h"
#include "LibvipsGlue.h"
#include "output/DescriptorSink.h"
#include "repairs/StatedResolution.h"

namespace {

const char xmpKeyword[] = "XML:com.adobe.xmp";
const char jpegExifHeader[] = "Exif\0\0";  // a JPEG segment's, which an eXIf chunk does not hold

std::string exifChunkData(const std::string& exif) {
    bool jpegForm = exif.compare(0, 6, jpegExifHeader, 6) == 0;
    return jpegForm ? exif.substr(6) : exif;
}

void writeData(png_structp png, png_bytep bytes, size_t count) {
    if (!static_cast<DescriptorSink*>(png_get_io_ptr(png))->write(bytes, count)) {
        png_error(png, "write failed");
    }
}

void flushNothing(png_structp) {}

void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void onWarning(png_structp, png_const_charp) {}

// Everything libpng is told about the file before its rows; each string lives as long as the
// write, since libpng keeps pointers into some.
struct PngHead {
    std::vector<png_color> palette;
    std::string paletteAlpha;
    std::string icc, exif, xmp;
    std::vector<PngChunk> texts;
};

int sampleColourType(const PictureShape& shape) {
    if (shape.isGray()) {
        return shape.hasAlpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
    }
    return shape.hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
}

void describe(png_structp png, png_infop info, const Picture& picture, const PngHead& head,
              const PngSettings& settings) {
    const PictureShape& shape = picture.shape;
    int bitDepth = settings.palette ? picture.storedForm.png.bitDepth : 8 * shape.bytesPerSample;
    int colourType = settings.palette ? PNG_COLOR_TYPE_PALETTE : sampleColourType(shape);
    png_set_IHDR(png, info, png_uint_32(shape.width), png_uint_32(shape.pageHeight), bitDepth,
                 colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (settings.palette) {
        png_set_PLTE(png, info, head.palette.data(), int(head.palette.size()));
    }
    if (!head.paletteAlpha.empty()) {
        png_set_tRNS(png, info, reinterpret_cast<png_const_bytep>(head.paletteAlpha.data()),
                     int(head.paletteAlpha.size()), nullptr);
    }
    if (!head.icc.empty()) {
        png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(head.icc.data()),
                     png_uint_32(head.icc.size()));
    }
    if (!head.exif.empty()) {
        png_set_eXIf_1(png, info, png_uint_32(head.exif.size()),
                       reinterpret_cast<png_bytep>(const_cast<char*>(head.exif.data())));
    }
    if (!head.xmp.empty()) {
        png_text text = {};
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<char*>(xmpKeyword);
        text.text = const_cast<char*>(head.xmp.data());
        text.itxt_length = head.xmp.size();
        png_set_text(png, info, &text, 1);
    }
    if (settings.resolution && settings.resolution->shapeOnly) {
        WholeShape whole = wholeShapeOf(*settings.resolution);
        png_set_pHYs(png, info, whole.x, whole.y, PNG_RESOLUTION_UNKNOWN);
    } else if (settings.resolution) {
        // In pixels per metre, from libvips's pixels per millimetre, as its writer rounds them.
        png_set_pHYs(png, info, png_uint_32(std::lround(settings.resolution->x * 1000)),
                     png_uint_32(std::lround(settings.resolution->y * 1000)), PNG_RESOLUTION_METER);
    }
    png_set_compression_level(png, settings.zlibLevel);
    // Filters do not help palette indices; for samples, no filter is what libvips writes.
    png_set_filter(png, 0, PNG_FILTER_NONE);
}

// The picture's rows as libpng takes them: each pixel's index into the palette, or the samples
// as they are, 16-bit ones in the host's order (libpng swaps them to the file's).
class PngRows {
public:
    PngRows(const Picture& picture, const PngSettings& settings)
        : picture_(picture), palette_(settings.palette) {
        if (palette_) {
            paletteOfFile_ = storedPalette(picture.storedForm.png);
            colours_.resize(size_t(picture.shape.width));
            indices_.resize(size_t(picture.shape.width));
        }
    }

    png_const_bytep row(int32_t y) {
        if (!palette_) {
            return picture_.pixels.row(y);
        }
        rowColours(picture_, y, false, colours_);
        for (size_t x = 0; x < colours_.size(); ++x) {
            indices_[x] = png_byte(paletteOfFile_.indexOf(colours_[x]));
        }
        return indices_.data();
    }

private:
    const Picture& picture_;
    bool palette_;
    Palette paletteOfFile_;
    std::vector<Colour> colours_;
    std::vector<png_byte> indices_;
};

// Writes the whole file; false when libpng stopped on an error. Nothing here owns memory that a
// jump out of libpng would leave behind: the buffers are the caller's.
bool encode(png_structp png, png_infop info, const Picture& picture, const PngHead& head,
            const PngSettings& settings, PngRows& rows,
            const std::function<void(int percent)>& onProgress) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    describe(png, info, picture, head, settings);
    png_write_info(png, info);
    for (const PngChunk& text : head.texts) {
        png_write_chunk(png, reinterpret_cast<png_const_bytep>(text.type.data()),
                        reinterpret_cast<png_const_bytep>(text.data.data()), text.data.size());
    }
    if (settings.palette) {
        png_set_packing(png);  // one index a byte, packed by libpng to the bit depth
    } else if (picture.shape.bytesPerSample == 2) {
        png_set_swap(png);
    }
    int32_t height = picture.shape.pageHeight;
    for (int32_t y = 0; y < height; ++y) {
        png_write_row(png, rows.row(y));
        onProgress(int(int64_t(y + 1) * 100 / height));
    }
    png_write_end(png, nullptr);
    return true;
}

PngHead headOf(const Picture& picture, const PngSettings& settings) {
    const PngFacts& png = picture.storedForm.png;
    PngHead head;
    if (settings.palette) {
        for (size_t at = 0; at + 3 <= png.palette.size(); at += 3) {
            head.palette.push_back(png_color{png_byte(png.palette[at]),
                                             png_byte(png.palette[at + 1]),
                                             png_byte(png.palette[at + 2])});
        }
        head.paletteAlpha = png.paletteAlpha;
    }
    head.icc = blobField(picture.metadata, VIPS_META_ICC_NAME);
    head.exif = exifChunkData(settings.exif);
    head.xmp = blobField(picture.metadata, VIPS_META_XMP_NAME);
    head.texts = png.texts;
    return head;
}

}  // namespace

Palette storedPalette(const PngFacts& png) {
    std::vector<Colour> entries;
    for (size_t entry = 0; entry * 3 + 3 <= png.palette.size(); ++entry) {
        const char* rgb = png.palette.data() + entry * 3;
        Colour alpha = entry < png.paletteAlpha.size() ? uint8_t(png.paletteAlpha[entry]) : 255;
        entries.push_back(Colour(uint8_t(rgb[0])) | Colour(uint8_t(rgb[1])) << 8 |
                          Colour(uint8_t(rgb[2])) << 16 | alpha << 24);
    }
    return Palette(entries);
}

void writePng(const Picture& picture, const PngSettings& settings, int descriptor,
              const std::string& outputName, const std::function<void(int percent)>& onProgress) {
    DescriptorSink sink(descriptor);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw Failure{exitFileError, outputName, notEnoughMemory};
    }
    png_set_write_fn(png, &sink, writeData, flushNothing);
    // The profile is the input's, kept as it was: libpng would refuse a widespread sRGB profile
    // it knows to be slightly wrong (Photoshop's), and the whole file with it.
    png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    PngHead head = headOf(picture, settings);
    PngRows rows(picture, settings);
    bool written = false;
    try {
        written = encode(png, info, picture, head, settings, rows, onProgress);
    } catch (...) {
        png_destroy_write_struct(&png, &info);
        throw;
    }
    png_destroy_write_struct(&png, &info);
    if (!written) {
        std::string cause =
            sink.failure() != 0 ? causeOf(sink.failure()) : "libpng could not encode the image";
        throw Failure{exitFileError, outputName, "cannot be written: " + cause};
    }
}
