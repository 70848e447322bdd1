#include "output/Writers.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "Failure.h"
#include "LibvipsGlue.h"
#include "repairs/TiffEncoding.h"

namespace {

// By the short name of libvips's saver.
const std::map<std::string, WriterFormat> formats = {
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
    std::string key;  // e.g. "png"
    const WriterFormat* format;
    VipsSaveable saveable;
};

std::optional<Saver> saverFor(const std::string& suffix) {
    const char* type = vips_foreign_find_save_target(lowercase(suffix).c_str());
    if (type == nullptr) {
        vips_error_clear();
        return std::nullopt;
    }
    std::string operation = nicknameOf(type);  // e.g. "pngsave_target"
    Saver saver;
    saver.key = operation.substr(0, operation.find("save"));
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

// Throws Failure when the output's format would drop the picture's alpha, colours or pages.
void checkOutputHolds(const Saver& saver, const PictureShape& shape, const StoredForm& storedForm,
                      const WriteSettings& settings, const std::string& outputName) {
    const WriterFormat& format = *saver.format;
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

// How the writer is asked to encode the picture, and whether that keeps every sample.
void chooseEncoding(WritePlan& plan, const PictureShape& shape, const StoredForm& storedForm,
                    const WriteSettings& settings) {
    std::vector<std::string>& options = plan.options;
    const WriterFormat& format = *plan.format;
    if (plan.saverKey == "tiff") {
        plan.tiffCompression = tiffCompressionFor(shape, storedForm, settings.compression);
        options =
            tiffOptions(shape, storedForm, plan.tiffCompression, qualityFor(settings, storedForm));
        plan.exact = !isLossyTiffCompression(plan.tiffCompression);
        plan.storedAsIs = plan.tiffCompression == "none";
    }
    if (plan.saverKey == "png" && !settings.compression.empty()) {
        options.push_back("compression=" + settings.compression);
    }
    // Nothing is lost that the input had: formats that can be lossless are, unless the input
    // was lossy already or a quality is asked for.
    bool lossless = format.mayBeLossless &&
                    (settings.lossless || (!settings.qualityGiven && !storedForm.lossy));
    if (lossless) {
        options.push_back("lossless=true");
    } else if (format.lossy && plan.saverKey != "tiff") {
        options.push_back("Q=" + std::to_string(qualityFor(settings, storedForm)));
        plan.exact = false;
    }
    plan.exact = plan.exact && plan.saverKey != "gif";  // quantised to 256 colours
    // Netpbm files hold no metadata; without this libvips adds a comment with the date.
    const std::string& key = plan.saverKey;
    if (key == "ppm" || key == "pgm" || key == "pbm" || key == "pfm") {
        options.push_back("strip=true");
    }
    // libvips 8.14 packs the last bits of a binary PBM row wrongly when the width is not a
    // multiple of 8; the plain form has no such rows.
    if (key == "pbm" && shape.width % 8 != 0) {
        options.push_back("ascii=true");
    }
}

}  // namespace

int qualityFor(const WriteSettings& settings, const StoredForm& storedForm) {
    return settings.qualityGiven || storedForm.quality == 0 ? settings.quality : storedForm.quality;
}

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

WritePlan planWrite(const PictureShape& shape, const StoredForm& storedForm,
                    const WriteSettings& settings, const std::string& outputName) {
    WritePlan plan;
    plan.outputName = outputName;
    plan.suffix = concreteSuffix(settings.suffix, shape, storedForm);
    const Saver saver = *saverFor(plan.suffix);
    checkOutputHolds(saver, shape, storedForm, settings, outputName);
    plan.saverKey = saver.key;
    plan.format = saver.format;
    chooseEncoding(plan, shape, storedForm, settings);
    return plan;
}
