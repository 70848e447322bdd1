#include "output/PngReadBack.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// One read of the file through libpng, and what ended it. libpng leaves by longjmp, so nothing
// in the function that sets the jump owns memory: it is all here.
struct Check {
    png_structp png = nullptr;
    png_infop info = nullptr;
    int descriptor = -1;
    uint64_t offset = 0;  // of the buffer's end in the file
    std::vector<png_byte> buffer = std::vector<png_byte>(64 * 1024);
    size_t buffered = 0, taken = 0;
    char message[200] = "";
    std::vector<png_byte> row;
    int32_t foundWidth = 0, foundHeight = 0, foundChannels = 0, foundBytesPerSample = 0;
    bool interlaced = false;
    bool differs = false;

    ~Check() { png_destroy_read_struct(&png, &info, nullptr); }
};

void onError(png_structp png, png_const_charp text) {
    Check& check = *static_cast<Check*>(png_get_error_ptr(png));
    std::snprintf(check.message, sizeof check.message, "%s", text);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Reads exactly count bytes at the file's next offset, through a buffer: libpng asks for a
// chunk's few header bytes at a time. A file that ends first is cut short.
void readData(png_structp png, png_bytep bytes, size_t count) {
    Check& check = *static_cast<Check*>(png_get_io_ptr(png));
    while (count > 0) {
        if (check.taken == check.buffered) {
            ssize_t got;
            while ((got = pread(check.descriptor, check.buffer.data(), check.buffer.size(),
                                off_t(check.offset))) < 0 &&
                   errno == EINTR) {
            }
            if (got <= 0) {
                png_error(png, got == 0 ? "the file ends early" : std::strerror(errno));
            }
            check.offset += uint64_t(got);
            check.buffered = size_t(got);
            check.taken = 0;
        }
        size_t part = std::min(count, check.buffered - check.taken);
        std::memcpy(bytes, check.buffer.data() + check.taken, part);
        check.taken += part;
        bytes += part;
        count -= part;
    }
}

// Every sample as the picture holds them: palettes and low gray depths expanded, transparency
// entries as alpha, 16-bit samples in the host's order.
void askForSamples(png_structp png, png_infop info) {
    png_byte colourType = png_get_color_type(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (colourType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
    }
    if (png_get_bit_depth(png, info) == 16) {
        png_set_swap(png);
    }
    png_read_update_info(png, info);
}

// Reads the header, and the rows where they have the written shape, then the chunks after
// them to IEND; false when libpng stopped on an error (the message says which).
bool readWhole(Check& check, const WrittenSamples& written) {
    if (setjmp(png_jmpbuf(check.png)) != 0) {
        return false;
    }
    png_set_crc_action(check.png, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);
    png_set_read_fn(check.png, &check, readData);
    png_read_info(check.png, check.info);
    check.interlaced = png_get_interlace_type(check.png, check.info) != PNG_INTERLACE_NONE;
    askForSamples(check.png, check.info);
    check.foundWidth = int32_t(png_get_image_width(check.png, check.info));
    check.foundHeight = int32_t(png_get_image_height(check.png, check.info));
    check.foundChannels = png_get_channels(check.png, check.info);
    check.foundBytesPerSample = png_get_bit_depth(check.png, check.info) / 8;
    if (check.interlaced || check.foundWidth != written.width ||
        check.foundHeight != written.height || check.foundChannels != written.channels ||
        check.foundBytesPerSample != written.bytesPerSample) {
        return true;
    }
    size_t rowBytes = size_t(written.width) * size_t(written.channels * written.bytesPerSample);
    check.row.resize(rowBytes);
    for (int32_t y = 0; y < written.height; ++y) {
        png_read_row(check.png, check.row.data(), nullptr);
        const uint8_t* expected = written.firstRow + size_t(y) * written.rowStride;
        check.differs = check.differs || std::memcmp(check.row.data(), expected, rowBytes) != 0;
    }
    png_read_end(check.png, nullptr);
    return true;
}

std::string sizeWords(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

std::optional<std::string> pngProblem(int descriptor, const WrittenSamples& written) {
    auto check = std::make_unique<Check>();
    check->descriptor = descriptor;
    check->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, check.get(), onError, onWarning);
    check->info = check->png != nullptr ? png_create_info_struct(check->png) : nullptr;
    if (check->info == nullptr) {
        throw std::bad_alloc();
    }
    if (!readWhole(*check, written)) {
        return "its image data cannot be decoded: " + std::string(check->message);
    }
    if (check->foundWidth != written.width || check->foundHeight != written.height) {
        return "it is " + sizeWords(check->foundWidth, check->foundHeight) +
               " where the image is " + sizeWords(written.width, written.height);
    }
    if (check->foundChannels != written.channels) {
        return "it has " + std::to_string(check->foundChannels) + " channels where the image has " +
               std::to_string(written.channels);
    }
    if (check->foundBytesPerSample != written.bytesPerSample) {
        return "it holds " + std::to_string(8 * check->foundBytesPerSample) +
               "-bit samples where " + std::to_string(8 * written.bytesPerSample) +
               "-bit ones were written";
    }
    if (check->interlaced) {
        return std::string("it is interlaced, where it was written row by row");
    }
    if (check->differs) {
        return std::string("its samples differ from the image's");
    }
    return std::nullopt;
}
