#include "repairs/TiffEncoding.h"

#include <iterator>

namespace {

// The compressions --compression offers: those libvips 8.14 writes for some picture. (It
// writes JPEG 2000 compression with empty strips for every one.)
const char* const tiffCompressions[] = {"none",     "lzw",  "deflate", "zstd",
                                        "packbits", "jpeg", "webp",    "ccittfax4"};

// The compression a TIFF input kept its samples in, by libvips's name for it.
std::string tiffInputCompression(const PictureShape& shape, const StoredForm& storedForm) {
    switch (storedForm.tiffCompression) {
        case 5:
            return "lzw";
        case 8:
        case 32946:
            return "deflate";
        case 32773:
            return "packbits";
        case 7:
            return "jpeg";
        case 50000:
            return "zstd";
        case 50001:
            return "webp";
        case 33003:
        case 33005:
        case 34712:
            return "jp2k";
        case 2:
        case 3:
        case 4:
            return isBlackAndWhite(shape, storedForm) ? "ccittfax4" : "none";
        default:
            return "none";
    }
}

// True when every 8-bit sample is one of the levels a depth of bits holds (0, 85, 170, 255
// for 2 bits): what the decoder made of the file, whatever its header says.
bool holdsOnlyLevelsOf(const hostemu::Image& pixels, int bits) {
    int step = 255 / ((1 << bits) - 1);
    size_t rowBytes = size_t(pixels.width()) * pixels.pixelBytes();
    for (int32_t y = 0; y < pixels.height(); ++y) {
        const uint8_t* row = pixels.row(y);
        for (size_t x = 0; x < rowBytes; ++x) {
            if (row[x] % step != 0) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool isTiffCompression(const std::string& compression) {
    for (const char* name : tiffCompressions) {
        if (compression == name) {
            return true;
        }
    }
    return false;
}

std::string tiffCompressionWords() {
    size_t count = std::size(tiffCompressions);
    std::string words;
    for (size_t i = 0; i < count; ++i) {
        words += (i == 0 ? "" : i + 1 == count ? " or " : ", ") + std::string(tiffCompressions[i]);
    }
    return words;
}

bool isLowGrayDepth(const PictureShape& shape, const StoredForm& storedForm) {
    int bits = storedForm.bitsPerSample;
    return shape.isGray() && !shape.hasAlpha && shape.bytesPerSample == 1 &&
           (bits == 1 || bits == 2 || bits == 4);
}

bool isBlackAndWhite(const PictureShape& shape, const StoredForm& storedForm) {
    return isLowGrayDepth(shape, storedForm) && storedForm.bitsPerSample == 1;
}

std::optional<std::string> tiffCompressionProblem(const PictureShape& shape,
                                                  const StoredForm& storedForm,
                                                  const std::string& compression) {
    bool wide = shape.bytesPerSample == 2;
    if (compression == "ccittfax4" && !isBlackAndWhite(shape, storedForm)) {
        return std::string("CCITT group 4 compression holds black and white only");
    }
    if (compression == "jp2k") {
        return std::string("libvips writes JPEG 2000 compression in TIFF with empty strips");
    }
    if (compression == "jpeg" && (shape.hasAlpha || wide)) {
        return std::string("JPEG compression in TIFF holds 8-bit samples without alpha");
    }
    if (compression == "webp" && (shape.isGray() || wide)) {
        return std::string("WebP compression in TIFF holds 8-bit RGB only");
    }
    return std::nullopt;
}

std::string tiffCompressionFor(const PictureShape& shape, const StoredForm& storedForm,
                               const std::string& asked) {
    if (!asked.empty()) {
        return asked;
    }
    if (!storedForm.isTiff) {
        return "none";
    }
    std::string own = tiffInputCompression(shape, storedForm);
    return tiffCompressionProblem(shape, storedForm, own) ? "deflate" : own;
}

bool isLossyTiffCompression(const std::string& compression) {
    return compression == "jpeg" || compression == "webp" || compression == "jp2k";
}

// The depth a 1-, 2- or 4-bit gray picture is written at; 0 for its samples' own. libvips
// 8.14 writes empty strips for such depths compressed other than by PackBits (CCITT for one
// bit), and repeats the last pixel of each 4-bit row of odd width: those are written as 8-bit,
// as are samples the decoder gave levels the stored depth does not hold.
int lowDepthFor(const std::string& saverKey, const Picture& picture, const hostemu::Image& pixels,
                const std::string& tiffCompression) {
    if (!isLowGrayDepth(picture.shape, picture.storedForm)) {
        return 0;
    }
    int bits = picture.storedForm.bitsPerSample;
    bool packs = tiffCompression == "none" || tiffCompression == "packbits" ||
                 (tiffCompression == "ccittfax4" && bits == 1);
    bool oddNibbles = bits == 4 && picture.shape.width % 2 != 0;
    bool writerKeepsIt = saverKey == "png" || (saverKey == "tiff" && packs && !oddNibbles);
    // The scan of every sample last: only for a writer that would keep the depth.
    return writerKeepsIt && holdsOnlyLevelsOf(pixels, bits) ? bits : 0;
}

std::vector<std::string> tiffOptions(const PictureShape& shape, const StoredForm& storedForm,
                                     const std::string& compression, int quality,
                                     bool losslessWebp) {
    std::vector<std::string> options = {"compression=" + compression};
    if (compression == "lzw" || compression == "deflate" || compression == "zstd") {
        options.push_back("predictor=horizontal");
    }
    if (losslessWebp) {
        options.push_back("lossless=true");
    } else if (isLossyTiffCompression(compression)) {
        options.push_back("Q=" + std::to_string(quality));
    }
    // Classic TIFF addresses 4 GiB; leave room for the directories.
    uint64_t classicLimit = (uint64_t(1) << 32) - (uint64_t(64) << 20);
    if (storedForm.bigTiff || shape.bytes() > classicLimit) {
        options.push_back("bigtiff=true");
    }
    return options;
}
