/*
 * Encodes a picture page by page as a GIF89a through giflib, with one palette for each page, given
 * by the caller. The bytes go from giflib through toSink into a DescriptorSink, which keeps the
 * errno that giflib's own result does not carry. putPages lays the stream out in the order the
 * format needs: screen, loop count, then each page's control block and image. The put functions
 * return false at the first failure, and writeExactGif turns that into a thrown Failure once the
 * file is closed.
 */
#include "output/GifWriter.h"

#include <gif_lib.h>

#include <memory>

#include "Failure.h"
#include "output/DescriptorSink.h"

namespace {

// putControl names this entry as the one not drawn, so with alpha each palette must keep it for
// the transparent colour.
constexpr int transparentIndex = 0;  // where the picture has alpha

// giflib takes any count other than the one it asked for as a failed write, so 0 reports the
// sink's failure.
int toSink(GifFileType* gif, const GifByteType* bytes, int count) {
    return static_cast<DescriptorSink*>(gif->UserData)->write(bytes, size_t(count)) ? count : 0;
}

// Closes the file only when an exception unwinds writeExactGif; otherwise the pointer is released
// and closed by hand, for the result.
struct GifClose {
    void operator()(GifFileType* gif) const { EGifCloseFile(gif, nullptr); }
};
struct ColourTableFree {
    void operator()(ColorMapObject* table) const { GifFreeMapObject(table); }
};
using ColourTable = std::unique_ptr<ColorMapObject, ColourTableFree>;

// giflib's colour tables hold a power of two entries, at least two.
ColourTable colourTableOf(const Palette& palette) {
    // 5 entries make a table of 8, whose last three stay black.
    size_t size = 2;
    while (size < palette.entries().size()) {
        size *= 2;
    }
    std::vector<GifColorType> colours(size, GifColorType{0, 0, 0});
    for (size_t i = 0; i < palette.entries().size(); ++i) {
        Colour colour = palette.entries()[i];
        // Red is the lowest byte, then green, then blue; higher bits are dropped.
        colours[i] =
            GifColorType{GifByteType(colour), GifByteType(colour >> 8), GifByteType(colour >> 16)};
    }
    // giflib copies the colours, so the vector may go; a null table is left to putPage to refuse.
    return ColourTable(GifMakeMapObject(int(size), colours.data()));
}

// Each page's delay in milliseconds, as libvips's GIF reader gives them; 0 where none is said.
std::vector<int> pageDelays(const Picture& picture) {
    std::vector<int> delays(size_t(picture.shape.pageCount), 0);
    VipsImage* metadata = picture.metadata.is_null() ? nullptr : picture.metadata.get_image();
    int* given = nullptr;
    int count = 0;
    if (metadata != nullptr && vips_image_get_typeof(metadata, "delay") != 0 &&
        vips_image_get_array_int(metadata, "delay", &given, &count) == 0) {
        // A list shorter than the pages leaves the rest at 0; extra delays are ignored.
        for (size_t page = 0; page < delays.size() && int(page) < count; ++page) {
            delays[page] = given[page];
        }
    }
    return delays;
}

// How many times the animation plays, 0 for ever, as libvips's "loop" says; once where it
// says nothing.
int playCount(const Picture& picture) {
    VipsImage* metadata = picture.metadata.is_null() ? nullptr : picture.metadata.get_image();
    int loop = 1;
    if (metadata != nullptr && vips_image_get_typeof(metadata, "loop") != 0 &&
        vips_image_get_int(metadata, "loop", &loop) != 0) {
        loop = 1;
    }
    return loop;
}

// The Netscape extension's count is of repeats after the first play, 0 for ever.
bool putLoop(GifFileType* gif, int plays) {
    // 3 plays are 2 repeats, written low byte first as 2, 0. A single play would also give 0,
    // which means for ever, so putPages writes no extension for it.
    int repeats = plays == 0 ? 0 : plays - 1;
    const GifByteType count[3] = {1, GifByteType(repeats & 0xff), GifByteType(repeats >> 8 & 0xff)};
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
           EGifPutExtensionBlock(gif, 3, count) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
}

bool putControl(GifFileType* gif, int delayMilliseconds, bool transparency) {
    GraphicsControlBlock control = {};
    // A frame that lets the canvas show through is cleared before the next, which is drawn on
    // an empty canvas as the picture's page is.
    control.DisposalMode = transparency ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
    // GIF counts hundredths of a second: 44 ms becomes 4 and 45 ms becomes 5.
    control.DelayTime = (delayMilliseconds + 5) / 10;
    control.TransparentColor = transparency ? transparentIndex : NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    return EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK;
}

bool putPage(GifFileType* gif, const Picture& picture, const Palette& palette, int32_t page,
             const std::function<void(int percent)>& onProgress) {
    const PictureShape& shape = picture.shape;
    ColourTable table = colourTableOf(palette);
    if (!table ||
        EGifPutImageDesc(gif, 0, 0, shape.width, shape.pageHeight, false, table.get()) != GIF_OK) {
        return false;
    }
    std::vector<Colour> colours;
    std::vector<GifPixelType> indices(size_t(shape.width));
    int32_t rows = shape.pageHeight * shape.pageCount;
    // Pages are stacked in one tall picture: with 50 rows a page, page 1 is rows 50 to 99, and
    // progress runs over the whole stack.
    for (int32_t y = page * shape.pageHeight; y < (page + 1) * shape.pageHeight; ++y) {
        rowColours(picture, y, true, colours);
        for (size_t x = 0; x < colours.size(); ++x) {
            indices[x] = GifPixelType(palette.indexOf(colours[x]));
        }
        if (EGifPutLine(gif, indices.data(), shape.width) != GIF_OK) {
            return false;
        }
        onProgress(int(int64_t(y + 1) * 100 / rows));
    }
    return true;
}

bool putPages(GifFileType* gif, const Picture& picture, const std::vector<PaletteEntries>& palettes,
              const std::function<void(int percent)>& onProgress) {
    const PictureShape& shape = picture.shape;
    bool animated = shape.pageCount > 1;
    int plays = playCount(picture);
    // Must come before the screen descriptor, which writes the version into the header.
    EGifSetGifVersion(gif, true);
    if (EGifPutScreenDesc(gif, shape.width, shape.pageHeight, 8, 0, nullptr) != GIF_OK ||
        (animated && plays != 1 && !putLoop(gif, plays))) {
        return false;
    }
    std::vector<int> delays = pageDelays(picture);
    for (int32_t page = 0; page < shape.pageCount; ++page) {
        // A control block applies to the image after it; a single opaque page needs neither delay
        // nor transparency.
        if ((animated || shape.hasAlpha) &&
            !putControl(gif, delays[size_t(page)], shape.hasAlpha)) {
            return false;
        }
        if (!putPage(gif, picture, Palette(palettes[size_t(page)]), page, onProgress)) {
            return false;
        }
    }
    return true;
}

}  // namespace

void writeExactGif(const Picture& picture, const std::vector<PaletteEntries>& palettes,
                   int descriptor, const std::string& outputName,
                   const std::function<void(int percent)>& onProgress) {
    DescriptorSink sink(descriptor);
    int error = 0;
    std::unique_ptr<GifFileType, GifClose> gif(EGifOpen(&sink, toSink, &error));
    if (!gif) {
        throw Failure{exitFileError, outputName, notEnoughMemory};
    }
    // The result is held because the file is closed, and its memory freed, even after a failure.
    bool written = putPages(gif.get(), picture, palettes, onProgress);
    // Closing writes the trailer.
    written = EGifCloseFile(gif.release(), &error) == GIF_OK && written;
    if (!written) {
        std::string cause =
            sink.failure() != 0 ? causeOf(sink.failure()) : "giflib could not encode the image";
        throw Failure{exitFileError, outputName, "cannot be written: " + cause};
    }
}
