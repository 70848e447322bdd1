#include "ImageWriting.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "Failure.h"
#include "LibvipsGlue.h"
#include "Phases.h"
#include "StoppingTarget.h"

using vips::VImage;

namespace {

// What vorn knows of each format it writes, by the short name of libvips's saver.
struct Format {
    const char* name;    // for messages
    bool keepsPages;     // several pages in one file
    bool seeks;          // its writer seeks back, so it cannot write straight into a pipe
    bool lossy;          // takes --quality
    bool mayBeLossless;  // takes --lossless
    bool grayOnly;       // PGM, PBM
};

const std::map<std::string, Format> formats = {
    {"png", {"PNG", false, false, false, false, false}},
    {"tiff", {"TIFF", true, true, false, false, false}},
    {"jpeg", {"JPEG", false, false, true, false, false}},
    {"webp", {"WebP", true, false, true, true, false}},
    {"gif", {"GIF", true, false, false, false, false}},
    // libvips 8.14 turns RGB into YCbCr for HEIF and AVIF even when asked to be lossless.
    {"heif", {"HEIF", false, false, true, false, false}},
    {"avif", {"AVIF", false, false, true, false, false}},
    {"jxl", {"JPEG XL", false, false, true, true, false}},
    {"jp2k", {"JPEG 2000", false, true, true, true, false}},
    {"ppm", {"PPM", false, false, false, false, false}},
    {"pgm", {"PGM", false, false, false, false, true}},
    {"pbm", {"PBM", false, false, false, false, true}},
    {"pfm", {"PFM", false, false, false, false, false}},
};

const char* const tiffCompressions[] = {"none", "lzw",  "deflate",   "zstd", "packbits",
                                        "jpeg", "webp", "ccittfax4", "jp2k"};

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

bool isLowGrayDepth(const PictureShape& shape, const StoredForm& storedForm) {
    int bits = storedForm.bitsPerSample;
    return shape.isGray() && !shape.hasAlpha && shape.bytesPerSample == 1 &&
           (bits == 1 || bits == 2 || bits == 4);
}

// The TIFF compression for the output: the one asked for, else a TIFF input's own, else none.
std::string tiffCompressionFor(const Picture& picture, const WriteSettings& settings) {
    if (!settings.compression.empty()) {
        return settings.compression;
    }
    if (!picture.storedForm.isTiff) {
        return "none";
    }
    bool oneBit =
        isLowGrayDepth(picture.shape, picture.storedForm) && picture.storedForm.bitsPerSample == 1;
    switch (picture.storedForm.tiffCompression) {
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
            return oneBit ? "ccittfax4" : "none";
        default:
            return "none";
    }
}

std::vector<std::string> tiffOptions(const Picture& picture, const WriteSettings& settings) {
    std::string compression = tiffCompressionFor(picture, settings);
    std::vector<std::string> options = {"compression=" + compression};
    if (compression == "lzw" || compression == "deflate" || compression == "zstd") {
        options.push_back("predictor=horizontal");
    }
    if (compression == "jpeg" || compression == "webp" || compression == "jp2k") {
        options.push_back("Q=" + std::to_string(settings.quality));
    }
    // Classic TIFF addresses 4 GiB; leave room for the directories.
    uint64_t classicLimit = (uint64_t(1) << 32) - (uint64_t(64) << 20);
    if (picture.storedForm.bigTiff || picture.shape.bytes() > classicLimit) {
        options.push_back("bigtiff=true");
    }
    return options;
}

std::vector<std::string> optionsFor(const Saver& saver, const Picture& picture,
                                    const WriteSettings& settings) {
    std::vector<std::string> options;
    const Format& format = *saver.format;
    if (saver.key == "tiff") {
        options = tiffOptions(picture, settings);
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
    }
    if ((saver.key == "png" || saver.key == "tiff") &&
        isLowGrayDepth(picture.shape, picture.storedForm)) {
        options.push_back("bitdepth=" + std::to_string(picture.storedForm.bitsPerSample));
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
    return options;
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

// The filtered samples as a libvips image, with the input's metadata and pages.
VImage imageOf(const hostemu::Image& pixels, const Picture& picture) {
    const PictureShape& shape = picture.shape;
    VImage image =
        VImage::new_from_memory(const_cast<uint8_t*>(pixels.row(0)), shape.bytes(), shape.width,
                                shape.pageHeight * shape.pageCount, shape.planes,
                                shape.bytesPerSample == 2 ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);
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
// expect rows bottom first and samples from 0 to 1.
VImage asPfm(const VImage& image, const PictureShape& shape) {
    double top = shape.bytesPerSample == 2 ? 65535.0 : 255.0;
    return image.flip(VIPS_DIRECTION_VERTICAL).cast(VIPS_FORMAT_FLOAT).linear(1.0 / top, 0.0);
}

Failure writeFailure(const std::string& outputName, const Format& format) {
    std::optional<std::string> cause = plainCauseOfLibvipsFailure();
    return Failure{exitFileError, outputName,
                   cause ? "cannot be written: " + *cause
                         : "cannot be written: the " + std::string(format.name) +
                               " writer could not encode the image"};
}

// A named file in the temporary folder, for writers that need one when the output is a pipe.
// A signal removes it like any temporary output.
class SpoolFile {
public:
    explicit SpoolFile(const std::string& outputName) : outputName_(outputName) {
        const char* folder = std::getenv("TMPDIR");
        name_ = std::string(folder && *folder ? folder : "/tmp") + "/vorn-XXXXXX";
        setTemporaryFile(name_.c_str());
        descriptor_ = mkstemp(name_.data());
        if (descriptor_ < 0) {
            setTemporaryFile(nullptr);
            throw Failure{exitFileError, outputName,
                          "cannot be written: no temporary file in " + folderOf(name_) + ": " +
                              std::strerror(errno)};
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
        if (lseek(descriptor_, 0, SEEK_SET) != 0) {
            fail();
        }
        char buffer[1 << 16];
        for (;;) {
            ssize_t got = read(descriptor_, buffer, sizeof buffer);
            if (got == 0) {
                return;
            }
            if (got < 0 && errno != EINTR) {
                fail();
            }
            for (ssize_t done = 0; done < got;) {
                ssize_t put = write(to, buffer + done, size_t(got - done));
                if (put < 0 && errno != EINTR) {
                    fail();
                }
                done += put > 0 ? put : 0;
            }
        }
    }

private:
    static std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
    [[noreturn]] void fail() const {
        throw Failure{exitFileError, outputName_,
                      "cannot be written: " + std::string(std::strerror(errno))};
    }

    std::string outputName_;
    std::string name_;
    int descriptor_ = -1;
};

// Writers that seek get a file by name: libvips 8.14 also writes only the first page of a
// TIFF when it writes to a descriptor.
void writeToFile(const VImage& image, const std::string& suffix, const std::string& options,
                 const std::string& file) {
    const char* saver = vips_foreign_find_save(("x" + suffix).c_str());
    if (saver == nullptr) {
        throw vips::VError();
    }
    VImage::call_option_string(saver, options.c_str(),
                               VImage::option()->set("in", image)->set("filename", file.c_str()));
}

std::string causeOfWriteFailure(int error) {
    return error == ENOSPC ? "the disk is full" : std::strerror(error);
}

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
                      "cannot be written: " + causeOfWriteFailure(stopping.failure())};
    }
}

}  // namespace

bool writesSuffix(const std::string& suffix) { return saverFor(suffix).has_value(); }

std::string writerNameFor(const std::string& suffix) { return saverFor(suffix)->format->name; }

std::optional<std::string> compressionProblem(const std::string& suffix,
                                              const std::string& compression) {
    std::optional<Saver> saver = saverFor(suffix);
    if (saver && saver->key == "tiff") {
        for (const char* name : tiffCompressions) {
            if (compression == name) {
                return std::nullopt;
            }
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
    const Saver saver = *saverFor(settings.suffix);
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
}

void writePicture(const hostemu::Image& pixels, const Picture& picture,
                  const WriteSettings& settings, OutputFile& output, const std::string& outputName,
                  const std::function<void(int percent)>& onProgress) {
    const Saver saver = *saverFor(settings.suffix);
    VImage image = imageOf(pixels, picture);
    if (saver.key == "pfm") {
        image = asPfm(image, picture.shape);
    }
    std::string options = "[";
    for (const std::string& option : optionsFor(saver, picture, settings)) {
        options += (options.back() == '[' ? "" : ",") + option;
    }
    options += "]";
    // libvips may report nothing at all for a small image: the phase's ends are reported here.
    onProgress(0);
    reportProgress(image, &onProgress);
    std::string suffix = lowercase(settings.suffix);
    try {
        bool stopping = saver.key == "jp2k";
        if (!saver.format->seeks) {
            image.write_to_target((suffix + options).c_str(),
                                  vips::VTarget::new_to_descriptor(output.descriptor()));
        } else if (!output.toStandardOutput()) {
            if (stopping) {
                writeStopping(image, suffix + options, output.descriptor(), outputName);
            } else {
                writeToFile(image, suffix, options, output.temporaryName());
            }
        } else {
            SpoolFile spool(outputName);
            if (stopping) {
                writeStopping(image, suffix + options, spool.descriptor(), outputName);
            } else {
                writeToFile(image, suffix, options, spool.name());
            }
            spool.copyTo(output.descriptor());
        }
    } catch (const vips::VError&) {
        throw writeFailure(outputName, *saver.format);
    }
    onProgress(100);
}
