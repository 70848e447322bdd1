// libpng reports errors by longjmp. Everything that lives across the jump is created before
// setjmp and reached through pointers, and the C++ error is thrown only after the jump.
#include "PngFile.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Given to libpng as its error pointer, so that onError can leave the message where the code at
// setjmp finds it after the jump.
struct ErrorText {
    char message[200] = "the PNG data is damaged";
};

// Must not return, as libpng counts on its error handler to leave; a message longer than 199
// characters is cut.
void PNGCBAPI onError(png_structp png, png_const_charp message) {
    auto* text = static_cast<ErrorText*>(png_get_error_ptr(png));
    std::snprintf(text->message, sizeof text->message, "%s", message);
    png_longjmp(png, 1);
}

// Replaces libpng's default, which prints warnings to standard error; work goes on after one.
void PNGCBAPI onWarning(png_structp, png_const_charp) {}

// Closes the file on each way out, exceptions included. The handle is null when fopen failed, and
// the caller then reads errno.
struct File {
    explicit File(const std::string& path, const char* mode)
        : handle(std::fopen(path.c_str(), mode)) {}
    ~File() {
        if (handle) {
            std::fclose(handle);
        }
    }
    FILE* handle;
};

// Destroying does nothing while png is still null, so a failed creation needs no special case. It
// is declared after the file and the error text, hence destroyed before them.
struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct Writer {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Writer() { png_destroy_write_struct(&png, &info); }
};

// PNG stores 16-bit samples high byte first, so a machine whose low byte comes first needs them
// swapped.
bool littleEndian() {
    uint16_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

}  // namespace

Picture readPng(const std::string& path) {
    File file(path, "rb");
    if (file.handle == nullptr) {
        throw PictureError(std::strerror(errno));
    }
    png_byte signature[8] = {};
    if (std::fread(signature, 1, 8, file.handle) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        throw PictureError("not a PNG file");
    }
    auto text = std::make_unique<ErrorText>();
    auto picture = std::make_unique<Picture>();
    auto rows = std::make_unique<std::vector<png_bytep>>();
    Reader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, text.get(), onError, onWarning);
    // A null info stands for either creation having failed, so one test covers both.
    reader.info = reader.png ? png_create_info_struct(reader.png) : nullptr;
    if (reader.info == nullptr) {
        throw PictureError("out of memory");
    }
    // Gives 0 when first called and 1 when onError jumps back, so any libpng error below ends in
    // this throw.
    if (setjmp(png_jmpbuf(reader.png))) {
        throw PictureError(text->message);
    }
    png_init_io(reader.png, file.handle);
    // The signature check has already consumed these eight bytes; untold, libpng would look for
    // them again at the current position.
    png_set_sig_bytes(reader.png, 8);
    png_read_info(reader.png, reader.info);
    png_uint_32 width = png_get_image_width(reader.png, reader.info);
    png_uint_32 height = png_get_image_height(reader.png, reader.info);
    checkPictureSize(width, height);  // throws only before any row is read

    png_set_expand(reader.png);  // palette to RGB, low gray depths to 8, transparency to alpha
    png_set_interlace_handling(reader.png);
    if (png_get_bit_depth(reader.png, reader.info) == 16 && littleEndian()) {
        png_set_swap(reader.png);
    }
    // Brings info up to date with the transformations asked for above, so they must come first. A
    // palette image then reports 3 channels, or 4 with transparency, and the image below is
    // allocated for the rows as delivered.
    png_read_update_info(reader.png, reader.info);
    int planes = png_get_channels(reader.png, reader.info);
    int bytesPerSample = png_get_bit_depth(reader.png, reader.info) == 16 ? 2 : 1;
    int colorType = png_get_color_type(reader.png, reader.info);
    picture->image = hostemu::Image(int32_t(width), int32_t(height), planes, bytesPerSample);
    picture->hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
    // libpng decodes straight into the image through these pointers, so the image must not be
    // reallocated before the read is done.
    rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        (*rows)[y] = picture->image.row(int32_t(y));
    }
    png_read_image(reader.png, rows->data());
    // Reads on to the closing chunk, so a file cut off after its last row still fails.
    png_read_end(reader.png, nullptr);
    return std::move(*picture);
}

void writePng(const std::string& path, const Picture& picture) {
    const hostemu::Image& image = picture.image;
    static const int colorTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                     PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    // Checked before the file is opened, and what keeps the index into colorTypes in range: 3
    // planes pick entry 2, RGB. Two planes are written as gray with alpha.
    if (image.planes() < 1 || image.planes() > 4) {
        throw PictureError("PNG holds 1 to 4 channels");
    }
    File file(path, "wb");
    if (file.handle == nullptr) {
        throw PictureError(std::strerror(errno));
    }
    auto text = std::make_unique<ErrorText>();
    auto rows = std::make_unique<std::vector<png_bytep>>(size_t(image.height()));
    // libpng asks for non-const rows but swaps bytes in a row buffer of its own, so the picture is
    // not changed.
    for (int32_t y = 0; y < image.height(); ++y) {
        (*rows)[size_t(y)] = const_cast<png_bytep>(image.row(y));
    }
    Writer writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, text.get(), onError, onWarning);
    writer.info = writer.png ? png_create_info_struct(writer.png) : nullptr;
    if (writer.info == nullptr) {
        throw PictureError("out of memory");
    }
    if (setjmp(png_jmpbuf(writer.png))) {
        throw PictureError(text->message);
    }
    png_init_io(writer.png, file.handle);
    png_set_IHDR(writer.png, writer.info, png_uint_32(image.width()), png_uint_32(image.height()),
                 image.bytesPerSample() * 8, colorTypes[image.planes() - 1], PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer.png, writer.info);
    // Swapping acts on the rows and not on the header, so it has to be set before the first row is
    // written.
    if (image.bytesPerSample() == 2 && littleEndian()) {
        png_set_swap(writer.png);
    }
    png_write_image(writer.png, rows->data());
    png_write_end(writer.png, nullptr);
    // Forces out what stdio still buffers, so that a full disk is reported here; the result of the
    // later fclose is not looked at.
    if (std::fflush(file.handle) != 0) {
        throw PictureError(std::strerror(errno));
    }
}
