#include "ImageWriting.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "Failure.h"
#include "LibvipsGlue.h"
#include "Phases.h"
#include "PngTail.h"
#include "ReadBack.h"
#include "StoppingTarget.h"
#include "TemporaryFiles.h"
#include "TiffEncoding.h"
#include "WebpTail.h"
#include "WrittenMetadata.h"

using vips::VImage;

namespace {

// What vorn knows of each format it writes, by the short name of libvips's saver.
struct Format {
    const char* name;    // for messages
    bool keepsPages;     // several pages in one file
    bool seeks;          // its writer seeks back: it is given the file by name
    bool lossy;          // takes --quality
    bool mayBeLossless;  // takes --lossless
    bool grayOnly;       // PGM, PBM
    bool keepsDepth;     // 16-bit samples stay 16-bit (else they are written as 8-bit)
};

const std::map<std::string, Format> formats = {
    {"png", {"PNG", false, false, false, false, false, true}},
    {"tiff", {"TIFF", true, true, false, false, false, true}},
    {"jpeg", {"JPEG", false, false, true, false, false, false}},
    {"webp", {"WebP", true, false, true, true, false, false}},
    {"gif", {"GIF", true, false, false, false, false, false}},
    // libvips 8.14 turns RGB into YCbCr for HEIF and AVIF even when asked to be lossless.
    {"heif", {"HEIF", false, false, true, false, false, false}},
    {"avif", {"AVIF", false, false, true, false, false, false}},
    {"jxl", {"JPEG XL", false, false, true, true, false, true}},
    {"jp2k", {"JPEG 2000", false, true, true, true, false, true}},
    {"ppm", {"PPM", false, false, false, false, false, true}},
    {"pgm", {"PGM", false, false, false, false, true, true}},
    {"pbm", {"PBM", false, false, false, false, true, true}},
    {"pfm", {"PFM", false, false, false, false, false, true}},
};

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

struct Saver {
    std::string operation;  // e.g. "pngsave_target"
    std::string key;        // e.g. "png"
    const Format* format;
    VipsSaveable saveable;
};

std::optional<Saver> saverFor(const std::string& suffix) {
    const char* type = vips_foreign_find_save_target(lowercase(suffix).c_str());
    if (type == nullptr) {
        vips_error_clear();
        return std::nullopt;
    }
    Saver saver;
    saver.operation = nicknameOf(type);
    saver.key = saver.operation.substr(0, saver.operation.find("save"));
    auto known = formats.find(saver.key);
    if (known == formats.end()) {
        return std::nullopt;  // text, matrix and pyramid writers: not image files
    }
    saver.format = &known->second;
    gpointer typeClass = g_type_class_ref(g_type_from_name(type));
    const VipsForeignSaveClass* saveClass = VIPS_FOREIGN_SAVE_CLASS(typeClass);
    saver.saveable = saveClass->saveable;
    g_type_class_unref(typeClass);
    return saver;
}

bool keepsAlpha(VipsSaveable saveable) {
    return saveable == VIPS_SAVEABLE_RGBA || saveable == VIPS_SAVEABLE_RGBA_ONLY ||
           saveable == VIPS_SAVEABLE_ANY;
}

// How the writer is asked to encode the picture, and whether that keeps every sample.
struct Encoding {
    std::vector<std::string> options;
    bool exact = true;
    bool storedAsIs = false;  // whole 8- or 16-bit samples, uncompressed (TIFF)
};

Encoding encodingFor(const Saver& saver, const Picture& picture, const hostemu::Image& pixels,
                     const WriteSettings& settings) {
    Encoding encoding;
    std::vector<std::string>& options = encoding.options;
    const Format& format = *saver.format;
    std::string compression;
    if (saver.key == "tiff") {
        compression = tiffCompressionFor(picture.shape, picture.storedForm, settings.compression);
        options = tiffOptions(picture, compression, settings.quality);
        encoding.exact = !isLossyTiffCompression(compression);
        encoding.storedAsIs = compression == "none";
    }
    if (saver.key == "png" && !settings.compression.empty()) {
        options.push_back("compression=" + settings.compression);
    }
    // Nothing is lost that the input had: formats that can be lossless are, unless the input
    // was lossy already or a quality is asked for.
    bool lossless = format.mayBeLossless &&
                    (settings.lossless || (!settings.qualityGiven && !picture.storedForm.lossy));
    if (lossless) {
        options.push_back("lossless=true");
    } else if (format.lossy && saver.key != "tiff") {
        options.push_back("Q=" + std::to_string(settings.quality));
        encoding.exact = false;
    }
    encoding.exact = encoding.exact && saver.key != "gif";  // quantised to 256 colours
    if (int bits = lowDepthFor(saver.key, picture, pixels, compression)) {
        options.push_back("bitdepth=" + std::to_string(bits));
        encoding.storedAsIs = false;  // packed: libvips 8.14 has packed such rows wrongly
    }
    // Netpbm files hold no metadata; without this libvips adds a comment with the date.
    if (saver.key == "ppm" || saver.key == "pgm" || saver.key == "pbm" || saver.key == "pfm") {
        options.push_back("strip=true");
    }
    // libvips 8.14 packs the last bits of a binary PBM row wrongly when the width is not a
    // multiple of 8; the plain form has no such rows.
    if (saver.key == "pbm" && picture.shape.width % 8 != 0) {
        options.push_back("ascii=true");
    }
    return encoding;
}

VipsInterpretation interpretationOf(const PictureShape& shape) {
    bool wide = shape.bytesPerSample == 2;
    if (shape.isGray()) {
        return wide ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W;
    }
    return wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB;
}

void copyField(const VImage& from, VImage& to, const char* field) {
    GValue value = G_VALUE_INIT;
    vips_image_get(from.get_image(), field, &value);
    vips_image_set(to.get_image(), field, &value);
    g_value_unset(&value);
}

// Every metadata field of from, on to. Setting an EXIF block makes libvips expand its tags into
// fields of their own, so it goes first and the picture's own fields (its orientation, made
// upright) overwrite what it brought.
void copyMetadata(const VImage& from, VImage& to) {
    if (vips_image_get_typeof(from.get_image(), VIPS_META_EXIF_NAME)) {
        copyField(from, to, VIPS_META_EXIF_NAME);
    }
    VImage plain = VImage::black(1, 1);  // has only the fields every image has
    char** fields = vips_image_get_fields(from.get_image());
    for (char** field = fields; *field != nullptr; ++field) {
        if (vips_image_get_typeof(plain.get_image(), *field) == 0 &&
            std::strcmp(*field, VIPS_META_EXIF_NAME) != 0) {
            copyField(from, to, *field);
        }
    }
    g_strfreev(fields);
}

// The filtered samples as a libvips image over their memory, every page stacked.
VImage samplesOf(const hostemu::Image& pixels, const PictureShape& shape) {
    return VImage::new_from_memory(
        const_cast<uint8_t*>(pixels.row(0)), shape.bytes(), shape.width,
        shape.pageHeight * shape.pageCount, shape.planes,
        shape.bytesPerSample == 2 ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);
}

// The filtered samples as a libvips image, with the input's metadata and pages.
VImage imageOf(const hostemu::Image& pixels, const Picture& picture) {
    const PictureShape& shape = picture.shape;
    VImage image = samplesOf(pixels, shape);
    vips::VOption* layout = VImage::option()->set("interpretation", interpretationOf(shape));
    if (!picture.metadata.is_null()) {
        copyMetadata(picture.metadata, image);
        layout->set("xres", picture.metadata.xres())->set("yres", picture.metadata.yres());
    }
    if (shape.pageCount > 1) {
        image.set(VIPS_META_PAGE_HEIGHT, shape.pageHeight);
    }
    // The image's own fields last, so that no EXIF block can change them.
    return image.copy(layout);
}

// libvips 8.14 writes PFM rows top first, and the samples unscaled; the format's readers
// expect rows bottom first and samples from 0 to 1. A 16-bit interpretation would have the
// writer cast the samples back to integers, all but 1.0 to 0.
VImage asPfm(const VImage& image, const PictureShape& shape) {
    double top = shape.bytesPerSample == 2 ? 65535.0 : 255.0;
    VipsInterpretation plain = shape.isGray() ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
    return image.flip(VIPS_DIRECTION_VERTICAL)
        .cast(VIPS_FORMAT_FLOAT)
        .linear(1.0 / top, 0.0)
        .copy(VImage::option()->set("interpretation", plain));
}

Failure writeFailure(const std::string& outputName, const Format& format) {
    std::optional<std::string> cause = plainCauseOfLibvipsFailure();
    return Failure{exitFileError, outputName,
                   cause ? "cannot be written: " + *cause
                         : "cannot be written: the " + std::string(format.name) +
                               " writer could not encode the image"};
}

// A named file in the temporary folder, where a picture for a pipe is written and read back.
// A signal removes it like any temporary output.
class SpoolFile {
public:
    explicit SpoolFile(const std::string& outputName) : outputName_(outputName) {
        std::string folder = temporaryFolder();
        name_ = folder + "/vorn-XXXXXX";
        setTemporaryFile(name_.c_str());
        descriptor_ = mkstemp(name_.data());
        if (descriptor_ < 0) {
            int error = errno;
            setTemporaryFile(nullptr);
            throw Failure{
                exitFileError, outputName,
                "cannot be written: no temporary file in " + folder + ": " + causeOf(error)};
        }
    }
    ~SpoolFile() {
        close(descriptor_);
        discardTemporaryFile(name_);
    }
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    const std::string& name() const { return name_; }
    int descriptor() const { return descriptor_; }

    // Copies the whole file, from its start whatever was written through the descriptor.
    void copyTo(int to) {
        if (lseek(descriptor_, 0, SEEK_SET) != 0 || !copyBytes(descriptor_, to)) {
            fail();
        }
    }

private:
    [[noreturn]] void fail() const {
        throw Failure{exitFileError, outputName_, "cannot be written: " + causeOf(errno)};
    }

    std::string outputName_;
    std::string name_;
    int descriptor_ = -1;
};

// The JPEG 2000 writer goes through a target that stops it at the first failed write.
void writeStopping(const VImage& image, const std::string& format, int descriptor,
                   const std::string& outputName) {
    StoppingTarget stopping(descriptor, image);
    try {
        image.write_to_target(format.c_str(), stopping.target());
    } catch (const vips::VError&) {
        if (stopping.failure() == 0) {
            throw;
        }
    }
    if (stopping.failure() != 0) {
        vips_error_clear();
        throw Failure{exitFileError, outputName,
                      "cannot be written: " + causeOf(stopping.failure())};
    }
}

// Writes the image into a regular file, open as descriptor, and reads it back. Writers that
// stream rows (PNG, JPEG, GIF, Netpbm) are read back as they write; the others once done, TIFF
// given the file by name (libvips 8.14 writes only the first page of a TIFF to a target).
void writeAndReadBack(const VImage& image, const std::string& suffixAndOptions, const Saver& saver,
                      const std::string& file, int descriptor, const VImage& expected,
                      const ReadBackRules& rules, int32_t pageCount,
                      const std::string& outputName) {
    bool netpbm =
        saver.key == "ppm" || saver.key == "pgm" || saver.key == "pbm" || saver.key == "pfm";
    if (netpbm || saver.key == "png" || saver.key == "jpeg" || saver.key == "gif") {
        ReadBackAlongside readBack(file, (netpbm ? "ppm" : saver.key) + "load_source", expected,
                                   pageCount, rules, outputName);
        image.write_to_target(suffixAndOptions.c_str(), vips::VTarget::new_to_file(file.c_str()));
        readBack.finish();
        return;
    }
    if (!saver.format->seeks) {
        image.write_to_target(suffixAndOptions.c_str(), vips::VTarget::new_to_file(file.c_str()));
        outputWritten(file);
        checkReadBack(file, expected, pageCount, rules, outputName);
        return;
    }
    if (saver.key == "jp2k") {
        writeStopping(image, suffixAndOptions, descriptor, outputName);
    } else {
        size_t options = suffixAndOptions.find('[');
        const char* saverName =
            vips_foreign_find_save(("x" + suffixAndOptions.substr(0, options)).c_str());
        if (saverName == nullptr) {
            throw vips::VError();
        }
        VImage::call_option_string(
            saverName, suffixAndOptions.substr(options).c_str(),
            VImage::option()->set("in", image)->set("filename", file.c_str()));
    }
    outputWritten(file);
    checkReadBack(file, expected, pageCount, rules, outputName);
}

// Mends the metadata libvips 8.14 writes wrongly into PNG and WebP (see PngTail.h and
// WebpTail.h).
void mendMetadata(const Saver& saver, const std::string& file,
                  const std::vector<PngText>& internationalTexts, const std::string& outputName) {
    bool mended = saver.key == "png"    ? mendPngTail(file, internationalTexts)
                  : saver.key == "webp" ? mendWebpTail(file)
                                        : true;
    if (!mended) {
        throw Failure{exitFileError, outputName,
                      "cannot be written: the " + std::string(saver.format->name) +
                          " file made does not end as such a file must"};
    }
}

}  // namespace

bool writesSuffix(const std::string& suffix) {
    return lowercase(suffix) == ".pnm" || saverFor(suffix).has_value();
}

std::string concreteSuffix(const std::string& suffix, const PictureShape& shape,
                           const StoredForm& storedForm) {
    if (lowercase(suffix) != ".pnm") {
        return lowercase(suffix);
    }
    if (!shape.isGray()) {
        return ".ppm";
    }
    return isBlackAndWhite(shape, storedForm) ? ".pbm" : ".pgm";
}

std::string writerNameFor(const std::string& suffix) {
    // .pnm is PBM, PGM or PPM as the picture turns out, all written by one writer alike.
    return saverFor(lowercase(suffix) == ".pnm" ? ".ppm" : suffix)->format->name;
}

std::optional<std::string> compressionProblem(const std::string& suffix,
                                              const std::string& compression) {
    std::optional<Saver> saver = saverFor(suffix);
    if (saver && saver->key == "tiff") {
        if (isTiffCompression(compression)) {
            return std::nullopt;
        }
        return "--compression for TIFF is none, lzw, deflate, zstd, packbits, jpeg, webp, "
               "ccittfax4 or jp2k";
    }
    if (saver && saver->key == "png") {
        if (compression.size() == 1 && compression[0] >= '0' && compression[0] <= '9') {
            return std::nullopt;
        }
        return "--compression for PNG is a zlib level from 0 to 9";
    }
    return "--compression applies to TIFF and PNG output only";
}

void checkOutputHolds(const PictureShape& shape, const StoredForm& storedForm,
                      const WriteSettings& settings, const std::string& outputName) {
    const Saver saver = *saverFor(concreteSuffix(settings.suffix, shape, storedForm));
    const Format& format = *saver.format;
    if (shape.hasAlpha && !keepsAlpha(saver.saveable)) {
        throw Failure{exitFileError, outputName,
                      std::string(format.name) +
                          " has no alpha channel, and the input has one; write PNG, TIFF or "
                          "WebP to keep it"};
    }
    if (format.grayOnly && !shape.isGray()) {
        throw Failure{exitFileError, outputName,
                      std::string(format.name) +
                          " holds gray only, and the input is RGB; write PPM to keep its "
                          "colours"};
    }
    if (saver.key == "pbm" && storedForm.bitsPerSample != 1) {
        throw Failure{exitFileError, outputName,
                      "PBM holds black and white only, and the input has grays; write PGM to "
                      "keep them"};
    }
    if (shape.pageCount > 1 && !format.keepsPages) {
        throw Failure{exitFileError, outputName,
                      std::string(format.name) + " holds one picture, and the input has " +
                          std::to_string(shape.pageCount) +
                          " pages; write TIFF, GIF or WebP to keep them all"};
    }
    if (saver.key == "tiff" && !settings.compression.empty()) {
        if (std::optional<std::string> problem =
                tiffCompressionProblem(shape, storedForm, settings.compression)) {
            throw Failure{exitFileError, outputName,
                          "--compression " + settings.compression + " cannot be written for " +
                              "this image: " + *problem};
        }
    }
}

void writePicture(const hostemu::Image& pixels, const Picture& picture,
                  const WriteSettings& settings, OutputFile& output, const std::string& outputName,
                  const std::function<void(int percent)>& onProgress) {
    std::string suffix = concreteSuffix(settings.suffix, picture.shape, picture.storedForm);
    const Saver saver = *saverFor(suffix);
    VImage image = imageOf(pixels, picture);
    std::vector<PngText> internationalTexts = fitMetadataTo(image, saver.key);
    VImage expected = samplesOf(pixels, picture.shape);
    if (saver.key == "pfm") {
        image = asPfm(image, picture.shape);
        expected = asPfm(expected, picture.shape);
    }
    Encoding encoding = encodingFor(saver, picture, pixels, settings);
    std::string options = "[";
    for (const std::string& option : encoding.options) {
        options += (options.back() == '[' ? "" : ",") + option;
    }
    options += "]";
    const Format& format = *saver.format;
    // libvips may report nothing at all for a small image: the phase's ends are reported here.
    onProgress(0);
    reportProgress(image, &onProgress);
    try {
        std::optional<SpoolFile> spool;
        if (output.toStandardOutput()) {
            spool.emplace(outputName);  // read back before a byte is sent: a pipe keeps all
        }
        const std::string& file = spool ? spool->name() : output.temporaryName();
        writeAndReadBack(
            image, suffix + options, saver, file, spool ? spool->descriptor() : output.descriptor(),
            expected,
            ReadBackRules{format.name, encoding.exact, format.keepsDepth, encoding.storedAsIs},
            picture.shape.pageCount, outputName);
        // Only chunks around the image data change: the pixels read back stay as they are.
        mendMetadata(saver, file, internationalTexts, outputName);
        if (spool) {
            spool->copyTo(output.descriptor());
        }
    } catch (const vips::VError&) {
        throw writeFailure(outputName, format);
    }
    onProgress(100);
}
