/*
 * Reads and writes a Picture as a TIFF through libtiff, one row at a time. Reading refuses layouts
 * it does not handle before the image is allocated, so the row loop meets only contiguous 8- or
 * 16-bit gray or RGB with at most one alpha sample. Writing stores the same kinds of picture with
 * LZW. Failures are thrown as PictureError, with libtiff's last message as the cause where there
 * is one; that message lives in one buffer shared by the whole process.
 */
#include "TiffFile.h"

#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// libtiff reports through a global handler; the last message becomes the error's cause.
char lastTiffError[256];

void onTiffError(const char*, const char* format, va_list arguments) {
    std::vsnprintf(lastTiffError, sizeof lastTiffError, format, arguments);
}

// Replaces libtiff's default handler, which prints warnings to standard error.
void onTiffWarning(const char*, const char*, va_list) {}

// Closes the TIFF on each way out, a thrown PictureError included. It must not be copied, or both
// copies would close the same handle.
struct TiffHandle {
    explicit TiffHandle(TIFF* tiff) : tiff(tiff) {}
    ~TiffHandle() {
        if (tiff) {
            TIFFClose(tiff);
        }
    }
    TIFF* tiff;
};

// Installs the handlers and clears both the old message and errno first, so that a failure here is
// not explained by an earlier one.
TIFF* open(const std::string& path, const char* mode) {
    TIFFSetErrorHandler(onTiffError);
    TIFFSetWarningHandler(onTiffWarning);
    lastTiffError[0] = '\0';
    errno = 0;
    TIFF* tiff = TIFFOpen(path.c_str(), mode);
    if (tiff == nullptr) {
        // errno comes first, as it names system failures such as a missing file; for a file that
        // opens but has a bad header it normally stays 0, and libtiff's message is used.
        throw PictureError(errno              ? std::strerror(errno)
                           : lastTiffError[0] ? lastTiffError
                                              : "not a TIFF file");
    }
    return tiff;
}

// T must be the exact type libtiff stores for the tag, uint32_t for width and height and uint16_t
// for the others read here, because it writes through an untyped pointer. A tag with neither a
// value nor a default gives 0.
template <typename T>
T field(TIFF* tiff, ttag_t tag) {
    T value = 0;
    TIFFGetFieldDefaulted(tiff, tag, &value);
    return value;
}

// The checks for CMYK and floating point come before the general ones on photometric and sample
// format, which would refuse the same files with a vaguer message.
void refuseUnhandledLayout(TIFF* tiff, uint16_t photometric, uint16_t bits, uint16_t samples,
                           uint16_t extra) {
    if (photometric == PHOTOMETRIC_SEPARATED) {
        throw PictureError("CMYK images are not handled: the filter takes gray or RGB");
    }
    if (field<uint16_t>(tiff, TIFFTAG_SAMPLEFORMAT) == SAMPLEFORMAT_IEEEFP) {
        throw PictureError("floating-point samples are not handled: the filter takes 8 or 16 bits");
    }
    if (photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_MINISWHITE &&
        photometric != PHOTOMETRIC_RGB) {
        throw PictureError("only gray and RGB TIFF images are handled");
    }
    if (field<uint16_t>(tiff, TIFFTAG_SAMPLEFORMAT) != SAMPLEFORMAT_UINT) {
        throw PictureError("only unsigned integer samples are handled");
    }
    if (bits != 8 && bits != 16) {
        throw PictureError(std::to_string(bits) + "-bit samples are not handled: 8 or 16 bits");
    }
    if (field<uint16_t>(tiff, TIFFTAG_PLANARCONFIG) != PLANARCONFIG_CONTIG) {
        throw PictureError("planes stored separately are not handled");
    }
    if (TIFFIsTiled(tiff)) {
        throw PictureError("tiled TIFF files are not handled");
    }
    // Samples must add up exactly: RGB with alpha is 3 + 1 = 4, plain gray 1 + 0 = 1.
    uint16_t colors = photometric == PHOTOMETRIC_RGB ? 3 : 1;
    if (samples != colors + extra || extra > 1) {
        throw PictureError("only gray or RGB with at most one alpha sample is handled");
    }
}

}  // namespace

// Reads the first directory only, the one TIFFOpen leaves current.
Picture readTiff(const std::string& path) {
    TiffHandle file(open(path, "r"));
    TIFF* tiff = file.tiff;
    uint32_t width = field<uint32_t>(tiff, TIFFTAG_IMAGEWIDTH);
    uint32_t height = field<uint32_t>(tiff, TIFFTAG_IMAGELENGTH);
    uint16_t photometric = field<uint16_t>(tiff, TIFFTAG_PHOTOMETRIC);
    uint16_t bits = field<uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE);
    uint16_t samples = field<uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL);
    uint16_t extraCount = 0;
    // Points into memory that libtiff owns, so it is used only while the file is open, and only
    // when the count is 1.
    uint16_t* extraKinds = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
    // Must come before the image is made: it leaves bits at 8 or 16, so that bits / 8 is a whole 1
    // or 2 bytes.
    refuseUnhandledLayout(tiff, photometric, bits, samples, extraCount);
    checkPictureSize(width, height);

    Picture picture;
    picture.image = hostemu::Image(int32_t(width), int32_t(height), samples, bits / 8);
    picture.hasAlpha = extraCount == 1;
    picture.alphaKind = extraCount == 1 ? extraKinds[0] : 0;
    // The samples are kept as stored, not inverted; the flag lets writeTiff label them the same
    // way.
    picture.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
    // libtiff writes a whole scanline of its own reckoning into each row, so a larger one would
    // run past the row's end. For 100 pixels of 16-bit RGB both sides are 600.
    if (static_cast<size_t>(TIFFScanlineSize(tiff)) != width * picture.image.pixelBytes()) {
        throw PictureError("the TIFF rows have an unexpected size");
    }
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, picture.image.row(int32_t(y)), y, 0) < 0) {
            throw PictureError(lastTiffError[0] ? lastTiffError : "the TIFF data is damaged");
        }
    }
    return picture;
}

// Opening truncates the file at path, so a failure further on leaves an incomplete file there.
void writeTiff(const std::string& path, const Picture& picture) {
    const hostemu::Image& image = picture.image;
    TiffHandle file(open(path, "w"));
    TIFF* tiff = file.tiff;
    // Alpha counts among the planes and is taken off first: 4 planes with alpha are RGB, 2 are
    // gray.
    bool color = image.planes() - (picture.hasAlpha ? 1 : 0) == 3;
    uint16_t photometric = color                ? PHOTOMETRIC_RGB
                           : picture.minIsWhite ? PHOTOMETRIC_MINISWHITE
                                                : PHOTOMETRIC_MINISBLACK;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(image.planes()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(image.bytesPerSample() * 8));
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The default strip size is worked out from the bytes in a row, so width, samples, depth and
    // planar layout have to be set before it.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    if (picture.hasAlpha) {
        // Kind 0 is libtiff's "unspecified"; such alpha is written as unassociated, that is, not
        // premultiplied.
        uint16_t kind = picture.alphaKind ? picture.alphaKind : uint16_t(EXTRASAMPLE_UNASSALPHA);
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
    }
    std::vector<uint8_t> row;
    for (int32_t y = 0; y < image.height(); ++y) {
        // libtiff may encode in place, so each row goes through a copy.
        row.assign(image.row(y), image.row(y) + image.width() * image.pixelBytes());
        if (TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) < 0) {
            throw PictureError(lastTiffError[0] ? lastTiffError : "the TIFF could not be written");
        }
    }
    // TIFFClose returns no result, so the last strip and the directory are written out here, where
    // a failure such as a full disk can still be reported.
    if (!TIFFFlush(tiff)) {
        throw PictureError(lastTiffError[0] ? lastTiffError : "the TIFF could not be written");
    }
}
