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

// Who takes --quality, for its messages.
const char qualityTakers[] =
    "JPEG, WebP, HEIF, AVIF, JPEG XL and JPEG 2000, and TIFF with --compression jpeg or webp or "
    "a TIFF input's own JPEG or WebP compression";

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

// Suffixes that name a format by another of its names, which libvips 8.14 does not know.
std::string knownSuffix(const std::string& suffix) {
    std::string lower = lowercase(suffix);
    return lower == ".jfif" ? ".jpg" : lower;
}

// Names of a bare JPEG 2000 codestream: libvips 8.14 wraps every JPEG 2000 it writes in JP2
// boxes, which a reader told by such a name (opj_decompress) takes for damage.
bool namesCodestream(const std::string& suffix) {
    return suffix == ".j2k" || suffix == ".j2c" || suffix == ".jpc";
}

std::optional<Saver> findSaver(const std::string& suffix) {
    if (namesCodestream(suffix)) {
        return std::nullopt;
    }
    const char* type = vips_foreign_find_save_target(suffix.c_str());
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

// The saver libvips has for the suffix. libvips asks every saver in turn, some 700,000
// instructions a time, and its savers do not change once it has started: each suffix is looked
// up once. Only the run's own thread plans a write.
std::optional<Saver> saverFor(const std::string& suffix) {
    static std::map<std::string, std::optional<Saver>> found;
    std::string known = knownSuffix(suffix);
    auto saver = found.find(known);
    if (saver == found.end()) {
        saver = found.emplace(known, findSaver(known)).first;
    }
    return saver->second;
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
                      std::string(format.name) + " holds " +
                          (saver.key == "pbm" ? "black and white" : "gray") +
                          " only, and the input is RGB; write PPM to keep its colours"};
    }
    if (saver.key == "pbm" && storedForm.bitsPerSample != 1) {
        throw Failure{exitFileError, outputName,
                      "PBM holds black and white only, and the input has grays; write PGM to "
                      "keep them"};
    }
    if (saver.key == "png" && !storedForm.png.textsComplete) {
        throw Failure{exitFileError, outputName,
                      "the input's PNG text is more than vorn keeps (" +
                          std::to_string(mostPngTexts) + " chunks, " +
                          std::to_string(mostPngTextBytes >> 20) +
                          " MiB in all), and a PNG would lose the rest"};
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

// libvips's JPEG 2000 writer takes its Q as a target of fidelity on a scale of its own, not
// JPEG's: a JPEG-like 90, or a JPEG input's own quality, asks it for all but lossless files
// (a JPEG 2000 input of 72 KB came out at 667 KB, no closer to the original). Where the user
// asks for none, the writer's own default is what JPEG 2000 files are written at.
int jpeg2000QualityFor(const WriteSettings& settings) {
    constexpr int libvipsDefault = 48;
    return settings.qualityGiven ? settings.quality : libvipsDefault;
}

// --quality for a TIFF that keeps the input's own compression, where that compression turns
// out lossless: the usage failure formatOptions could not tell from the options alone.
void refuseQualityForLosslessTiff(const WritePlan& plan, const WriteSettings& settings) {
    const std::string& compression = plan.tiffCompression;
    if (!settings.qualityGiven || isLossyTiffCompression(compression)) {
        return;
    }
    std::string output = plan.outputName.empty() ? "" : " (" + plan.outputName + ")";
    std::string written =
        compression == "none" ? "uncompressed" : "with " + compression + " compression";
    throw Failure{exitUsage, "--quality",
                  "does not apply to TIFF" + output + "; it is for " + qualityTakers +
                      ", and this one is written " + written};
}

// --lossless for a TIFF that keeps the input's own JPEG compression, which cannot be lossless:
// the usage failure formatOptions could not tell from the options alone.
void refuseLosslessForJpegTiff(const WritePlan& plan, const WriteSettings& settings) {
    if (!settings.lossless || plan.tiffCompression != "jpeg") {
        return;
    }
    std::string output = plan.outputName.empty() ? "" : " (" + plan.outputName + ")";
    throw Failure{exitUsage, "--lossless",
                  "cannot be kept by TIFF" + output +
                      " in the input's own JPEG compression: give --compression deflate, lzw or "
                      "zstd with it"};
}

// A TIFF in WebP compression is lossless where --lossless asks for it, or where it keeps the
// input's own WebP compression, stored losslessly, and no quality is asked for.
bool losslessWebpTiff(const WritePlan& plan, const StoredForm& storedForm,
                      const WriteSettings& settings) {
    bool inputsOwn = settings.compression.empty() && storedForm.isTiff;
    return plan.tiffCompression == "webp" &&
           (settings.lossless || (inputsOwn && !storedForm.lossy && !settings.qualityGiven));
}

// How the writer is asked to encode the picture, and whether that keeps every sample.
void chooseEncoding(WritePlan& plan, const PictureShape& shape, const StoredForm& storedForm,
                    const WriteSettings& settings) {
    std::vector<std::string>& options = plan.options;
    const WriterFormat& format = *plan.format;
    if (plan.saverKey == "tiff") {
        plan.tiffCompression = tiffCompressionFor(shape, storedForm, settings.compression);
        refuseQualityForLosslessTiff(plan, settings);
        refuseLosslessForJpegTiff(plan, settings);
        bool losslessWebp = losslessWebpTiff(plan, storedForm, settings);
        options = tiffOptions(shape, storedForm, plan.tiffCompression,
                              qualityFor(settings, storedForm), losslessWebp);
        plan.exact = !isLossyTiffCompression(plan.tiffCompression) || losslessWebp;
        plan.storedAsIs = plan.tiffCompression == "none";
    }
    if (plan.saverKey == "png" && !settings.compression.empty()) {
        options.push_back("compression=" + settings.compression);
        plan.zlibLevel = settings.compression[0] - '0';
    }
    // Nothing is lost that the input had: formats that can be lossless are, unless the input
    // was lossy already or a quality is asked for.
    bool lossless = format.mayBeLossless &&
                    (settings.lossless || (!settings.qualityGiven && !storedForm.lossy));
    if (lossless) {
        options.push_back("lossless=true");
    } else if (format.lossy && plan.saverKey != "tiff") {
        options.push_back("Q=" + std::to_string(plan.saverKey == "jp2k"
                                                    ? jpeg2000QualityFor(settings)
                                                    : qualityFor(settings, storedForm)));
        plan.exact = false;
    }
    // libvips halves a JPEG's chroma below quality 90 and keeps it whole from there: a JPEG
    // input's own sampling is kept instead, or where libvips cannot write it (4:2:2), whole
    // chroma, so that no colour detail is lost that the input had.
    if (plan.saverKey == "jpeg" && storedForm.jpegChroma != JpegChroma::none) {
        bool halved = storedForm.jpegChroma == JpegChroma::halved;
        options.push_back(std::string("subsample_mode=") + (halved ? "on" : "off"));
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

// "ppm" for ".ppm", "pnm" for ".pnm" (PBM, PGM or PPM as the picture turns out), "" for a
// suffix vorn does not write.
std::string formatKeyOf(const std::string& suffix) {
    if (knownSuffix(suffix) == ".pnm") {
        return "pnm";
    }
    std::optional<Saver> saver = saverFor(suffix);
    return saver ? saver->key : "";
}

// Why a --compression value does not fit the format, if it does not; formats that take no
// --compression at all are formatOptions' to refuse.
std::optional<std::string> compressionValueProblem(const Saver& saver,
                                                   const std::string& compression) {
    bool zlibLevel = compression.size() == 1 && compression[0] >= '0' && compression[0] <= '9';
    if (compression.empty()) {
        return std::nullopt;
    }
    if (saver.key == "tiff" && !isTiffCompression(compression)) {
        return "TIFF takes " + tiffCompressionWords() + ", not '" + compression + "'";
    }
    if (saver.key == "png" && !zlibLevel) {
        return "PNG takes a zlib level from 0 to 9, not '" + compression + "'";
    }
    return std::nullopt;
}

bool qualityGiven(const WriteSettings& settings) { return settings.qualityGiven; }
bool losslessGiven(const WriteSettings& settings) { return settings.lossless; }
bool compressionGiven(const WriteSettings& settings) { return !settings.compression.empty(); }
bool reencodeGiven(const WriteSettings& settings) { return settings.reencode; }

// A TIFF written in the input's own compression takes it where that is JPEG or WebP, which
// only the input's header tells: planWrite refuses it there where it is neither.
bool takesQuality(const Saver& saver, const WriteSettings& settings) {
    if (saver.key == "tiff") {
        return settings.compression.empty() || isLossyTiffCompression(settings.compression);
    }
    return saver.format->lossy;
}

// Lossless where it may be either, and where it always is (a lossy TIFF compression asked
// for beside it is a contradiction of its own).
bool takesLossless(const Saver& saver, const WriteSettings&) {
    const WriterFormat& format = *saver.format;
    return format.mayBeLossless || (!format.lossy && saver.key != "gif");
}

bool takesCompression(const Saver& saver, const WriteSettings&) {
    return saver.key == "tiff" || saver.key == "png";
}

bool takesReencode(const Saver& saver, const WriteSettings&) { return saver.key == "jpeg"; }

// The options that only some formats take, under one rule: given for an output that cannot
// honour it, an option is refused before anything is read, never passed over. An option for
// some formats only is one more row here.
struct FormatOption {
    const char* name;
    bool (*given)(const WriteSettings&);
    bool (*honouredBy)(const Saver&, const WriteSettings&);
    const char* takers;  // for the message: "it is for ..."
};

const FormatOption formatOptions[] = {
    {"--quality", qualityGiven, takesQuality, qualityTakers},
    {"--lossless", losslessGiven, takesLossless,
     "WebP, JPEG XL and JPEG 2000, and the formats that are always lossless (PNG, TIFF, PNM)"},
    {"--compression", compressionGiven, takesCompression, "TIFF and PNG output only"},
    {"--reencode", reencodeGiven, takesReencode,
     "JPEG output, which a JPEG input otherwise reaches with its blocks moved losslessly"},
};

}  // namespace

int qualityFor(const WriteSettings& settings, const StoredForm& storedForm) {
    return settings.qualityGiven || storedForm.quality == 0 ? settings.quality : storedForm.quality;
}

std::string notWrittenWords(const std::string& suffix) {
    std::string words = "vorn does not write " + lowercase(suffix).substr(1) + " files";
    return namesCodestream(lowercase(suffix))
               ? words + ": it writes JPEG 2000 in JP2 files, named .jp2"
               : words;
}

bool writesSuffix(const std::string& suffix) {
    return lowercase(suffix) == ".pnm" || saverFor(suffix).has_value();
}

std::string concreteSuffix(const std::string& suffix, const PictureShape& shape,
                           const StoredForm& storedForm) {
    if (knownSuffix(suffix) != ".pnm") {
        return knownSuffix(suffix);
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

bool namesSameFormat(const std::string& suffix, const std::string& otherSuffix) {
    auto netpbm = [](const std::string& key) {
        return key == "pnm" || key == "ppm" || key == "pgm" || key == "pbm";
    };
    std::string key = formatKeyOf(suffix), otherKey = formatKeyOf(otherSuffix);
    // .pnm is whichever of the three the picture turns out to be.
    return key == otherKey ||
           (netpbm(key) && netpbm(otherKey) && (key == "pnm" || otherKey == "pnm"));
}

std::optional<Failure> optionProblem(const WriteSettings& settings, const std::string& outputName) {
    const Saver saver =
        *saverFor(knownSuffix(settings.suffix) == ".pnm" ? ".ppm" : settings.suffix);
    if (settings.qualityGiven && settings.lossless) {
        return Failure{exitUsage, "--quality",
                       "asks for lossy output, and --lossless for lossless: give one of them"};
    }
    // WebP in TIFF may be lossless; JPEG may not.
    if (settings.lossless && isLossyTiffCompression(settings.compression) &&
        settings.compression != "webp") {
        return Failure{exitUsage, "--lossless",
                       "asks for lossless output, and --compression " + settings.compression +
                           " for lossy: give one of them"};
    }
    for (const FormatOption& option : formatOptions) {
        if (option.given(settings) && !option.honouredBy(saver, settings)) {
            std::string output = outputName.empty() ? "" : " (" + outputName + ")";
            return Failure{exitUsage, option.name,
                           "does not apply to " + std::string(saver.format->name) + output +
                               "; it is for " + option.takers};
        }
    }
    if (std::optional<std::string> problem = compressionValueProblem(saver, settings.compression)) {
        return Failure{exitUsage, "--compression", *problem};
    }
    return std::nullopt;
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
