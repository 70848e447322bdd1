#include "input/OpenedImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "Failure.h"
#include "LibvipsGlue.h"
#include "OpenFile.h"
#include "input/PfmSamples.h"
#include "input/SmallPng.h"
#include "input/StreamInput.h"
#include "repairs/Completeness.h"
#include "repairs/JpegCodedData.h"
#include "repairs/TiffPages.h"

using vips::VImage;

namespace {

// TIFF's SampleFormat values for complex samples, which libvips 8.14's TIFF reader does not read.
constexpr int complexIntegers = 5;
constexpr int complexFloats = 6;

const char filterTakes[] = "; the filter takes 8- or 16-bit gray or RGB, with or without alpha";

std::string formatNameOf(const std::string& loader) {
    static const std::map<std::string, std::string> names = {
        {"png", "PNG"},        {"jpeg", "JPEG"}, {"tiff", "TIFF"},       {"webp", "WebP"},
        {"gif", "GIF"},        {"heif", "HEIF"}, {"jxl", "JPEG XL"},     {"ppm", "PNM"},
        {"jp2k", "JPEG 2000"}, {"svg", "SVG"},   {"pdf", "PDF"},         {"magick", "ImageMagick"},
        {"vips", "VIPS"},      {"fits", "FITS"}, {"openexr", "OpenEXR"}, {"rad", "Radiance"}};
    std::string nickname = nicknameOf(loader);
    std::string stem = nickname.substr(0, nickname.find("load"));
    auto known = names.find(stem);
    return known != names.end() ? known->second : stem;
}

int colourBands(const VImage& image) {
    switch (image.guess_interpretation()) {
        case VIPS_INTERPRETATION_B_W:
        case VIPS_INTERPRETATION_GREY16:
            return 1;
        case VIPS_INTERPRETATION_sRGB:
        case VIPS_INTERPRETATION_RGB16:
            return 3;
        case VIPS_INTERPRETATION_MULTIBAND:
            return image.bands() >= 3 ? 3 : 1;
        default:
            return 0;
    }
}

std::string colourWords(VipsInterpretation kind) {
    switch (kind) {
        case VIPS_INTERPRETATION_CMYK:
            return "a CMYK";
        case VIPS_INTERPRETATION_LAB:
        case VIPS_INTERPRETATION_LABQ:
        case VIPS_INTERPRETATION_LABS:
            return "a Lab";
        case VIPS_INTERPRETATION_LCH:
            return "an LCh";
        case VIPS_INTERPRETATION_XYZ:
            return "an XYZ";
        case VIPS_INTERPRETATION_YXY:
            return "a Yxy";
        case VIPS_INTERPRETATION_scRGB:
            return "a linear-light scRGB";
        case VIPS_INTERPRETATION_HSV:
            return "an HSV";
        case VIPS_INTERPRETATION_FOURIER:
            return "a Fourier-transform";
        default:
            return "a " + std::string(vips_enum_nick(VIPS_TYPE_INTERPRETATION, kind));
    }
}

std::optional<std::string> layoutProblem(const VImage& image) {
    if (image.coding() == VIPS_CODING_RAD) {
        return "is a Radiance high-dynamic-range image" + std::string(filterTakes);
    }
    if (image.coding() != VIPS_CODING_NONE) {
        return "is a packed Lab image" + std::string(filterTakes);
    }
    int colours = colourBands(image);
    if (colours == 0) {
        return "is " + colourWords(image.guess_interpretation()) + " image" + filterTakes;
    }
    if (image.format() != VIPS_FORMAT_UCHAR && image.format() != VIPS_FORMAT_USHORT) {
        return "has " + sampleFormatWords(image.format()) + " samples" + filterTakes;
    }
    int extra = image.bands() - colours;
    if (extra > 1) {
        return "has " + std::to_string(extra) + " extra channels besides its " +
               (colours == 1 ? "gray" : "RGB") + filterTakes;
    }
    return std::nullopt;
}

PictureShape shapeOf(const VImage& image) {
    PictureShape shape;
    shape.width = image.width();
    shape.pageHeight = vips_image_get_page_height(image.get_image());
    shape.pageCount = image.height() / shape.pageHeight;
    shape.planes = image.bands();
    shape.bytesPerSample = image.format() == VIPS_FORMAT_USHORT ? 2 : 1;
    shape.hasAlpha = image.bands() - colourBands(image) == 1;
    return shape;
}

int pagesInFile(const VImage& image) {
    return vips_image_get_typeof(image.get_image(), "n-pages") ? image.get_int("n-pages") : 1;
}

// The file's header through its loader; every page of it where the loader can read pages.
VImage loadHeader(const std::string& path, const std::string& loader, const vips::VSource* source,
                  bool allPages, int page = 0) {
    VImage image;
    vips::VOption* options = VImage::option()
                                 ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                 ->set("fail_on", VIPS_FAIL_ON_ERROR)
                                 ->set("out", &image);
    if (allPages) {
        options->set("n", -1);
    } else if (page > 0) {
        options->set("page", page);
    }
    if (source != nullptr) {
        options->set("source", *source);
    } else {
        options->set("filename", path.c_str());
    }
    VImage::call(loader.c_str(), options);
    return image;
}

Failure unreadable(const OpenedImage& opened, const std::string& what) {
    return Failure{exitFileError, opened.name,
                   "cannot be read as " + opened.formatName + ": " + what};
}

// What sets a file's later pages apart from its first ("size", "bit depth"); none when every
// page has the first one's layout.
std::optional<std::string> pageDifference(const OpenedImage& opened, const std::string& loader,
                                          const vips::VSource* source, const VImage& first) {
    for (int page = 1; page < pagesInFile(first); ++page) {
        if (std::optional<std::string> difference =
                layoutDifference(loadHeader(opened.path, loader, source, false, page), first)) {
            return difference;
        }
    }
    return std::nullopt;
}

Failure pagesDiffer(const OpenedImage& opened, int pages, const std::string& difference) {
    return Failure{exitFileError, opened.name,
                   "has " + std::to_string(pages) + " pages that are not all the same " +
                       difference + "; vorn mirrors files whose pages all have one " + difference};
}

// A TIFF of many pages, stacked page by page (../repairs/TiffPages.h); every page's layout
// checked first, from its header.
VImage manyPagesOf(const OpenedImage& opened) {
    const TiffPages& pages = *opened.tiffPages;
    if (pages.endless()) {
        throw unreadable(opened, "the file is damaged (its chain of pages does not end)");
    }
    if (std::optional<std::string> difference = pageLayoutDifference(pages)) {
        throw pagesDiffer(opened, pages.count(), *difference);
    }
    return stackedPages(opened.tiffPages);
}

// Why a header could not be read: samples libvips 8.14 does not read, pages of different
// layouts, or damage.
Failure headerFailure(const OpenedImage& opened, const std::string& loader,
                      const vips::VSource* source, bool allPages) {
    std::optional<std::string> cause = plainCauseOfLibvipsFailure();
    if (cause) {
        return unreadable(opened, *cause);
    }
    int sampleFormat = opened.storedForm.tiffSampleFormat;
    if (sampleFormat == complexIntegers || sampleFormat == complexFloats) {
        return Failure{exitFileError, opened.name,
                       "has complex-valued samples" + std::string(filterTakes)};
    }
    if (allPages) {
        try {
            VImage firstPage = loadHeader(opened.path, loader, source, false);
            if (std::optional<std::string> difference =
                    pageDifference(opened, loader, source, firstPage)) {
                return pagesDiffer(opened, pagesInFile(firstPage), *difference);
            }
        } catch (const vips::VError&) {
            vips_error_clear();
        }
    }
    return unreadable(opened, "the file is damaged");
}

void checkSides(const std::string& name, const PictureShape& shape) {
    if (shape.width > largestSide || shape.pageHeight > largestSide) {
        throw Failure{exitFileError, name,
                      std::string(shape.pageCount > 1 ? "has pages of " : "is ") +
                          std::to_string(shape.width) + "x" + std::to_string(shape.pageHeight) +
                          " pixels; the filter takes sides of at most 32767 pixels, as a host "
                          "addresses them"};
    }
}

// A PNM's largest sample value as its header gives it: 0 for a PBM, -1 for other formats.
int largestPnmValue(const VImage& image) {
    return vips_image_get_typeof(image.get_image(), "ppm-max-value")
               ? image.get_int("ppm-max-value")
               : -1;
}

int orientationTagOf(const VImage& image) {
    if (!vips_image_get_typeof(image.get_image(), VIPS_META_ORIENTATION)) {
        return 1;
    }
    int orientation = image.get_int(VIPS_META_ORIENTATION);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// ImageMagick's TGA reader turns the rows upright itself, and reports the file's row order
// as an orientation; every other loader leaves the rows as stored.
bool rowsTurnedByLoader(const VImage& image) {
    const char* format = "magick-format";
    return vips_image_get_typeof(image.get_image(), format) &&
           std::strcmp(image.get_string(format), "TGA") == 0;
}

// The drawing language the file starts in, for the drawings only ImageMagick would render:
// PostScript (and EPS, plain or in its DOS binary wrapper), through Ghostscript, and XML markup,
// which ImageMagick renders as SVG where libvips's own reader, looking for "<svg" in the first
// kilobyte, passes over one behind a long comment. "" for any other file: no image format vorn
// reads starts with a '<'.
std::string drawingLanguageOf(const ReadAt& readAt) {
    uint8_t start[1024];
    size_t got = readAt(0, start, sizeof start);
    if (got >= 4 &&
        (std::memcmp(start, "%!PS", 4) == 0 || std::memcmp(start, "\xc5\xd0\xd3\xc6", 4) == 0)) {
        return "PostScript";
    }
    size_t at = got >= 3 && std::memcmp(start, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;  // a UTF-8 BOM
    while (at < got && std::isspace(start[at])) {
        ++at;
    }
    return at < got && start[at] == '<' ? "SVG" : "";
}

// libjpeg's words for damage in a JPEG's coded data, which libvips decodes past
// (../repairs/JpegCodedData.h); none for a JPEG that decodes whole, or another format.
std::optional<std::string> jpegDamageOf(const ReadAt& readAt) {
    uint8_t start[3];
    if (readAt(0, start, 3) != 3 || std::memcmp(start, "\xff\xd8\xff", 3) != 0) {
        return std::nullopt;
    }
    uint64_t offset = 0;
    ReadMore read = [&](void* buffer, int64_t length) {
        size_t got = readAt(offset, static_cast<uint8_t*>(buffer), size_t(length));
        offset += got;
        return int64_t(got);
    };
    JpegGeometry geometry;
    return jpegCodedDataProblem(read, &geometry);
}

// Standard input and other streams are read into memory: a pipe, named or not, can be read
// only once, and may never end. libvips reads a regular file by its name. Either way, vorn's
// own header readers read the bytes first.
std::optional<vips::VSource> sourceFor(OpenedImage& opened, int descriptor, const struct stat& file,
                                       uint64_t memoryLimit) {
    if (opened.name == "-" || !S_ISREG(file.st_mode)) {
        StreamInput stream = readStream(descriptor, opened.name, memoryLimit);
        ReadAt readAt = readAtMemory(stream.data, stream.bytes);
        opened.storedForm = storedFormOf(readAt);
        opened.completeness = completenessOf(readAt);
        opened.decodingCost = decodingCostOf(readAt, stream.bytes);
        opened.jpegDamage = jpegDamageOf(readAt);
        opened.drawingLanguage = drawingLanguageOf(readAt);
        if (opened.storedForm.isTiff) {
            opened.tiffPages =
                std::make_shared<const TiffPages>(readAt, stream.bytes, opened.storedForm,
                                                  std::make_shared<vips::VSource>(stream.source));
        }
        return stream.source;
    }
    if (startsWithNothing(descriptor)) {
        close(descriptor);
        throw Failure{exitFileError, opened.name, "is not in an image format that vorn can read"};
    }
    opened.storedForm = storedFormOfFile(descriptor);
    opened.completeness = completenessOf(readAtFile(descriptor));
    opened.decodingCost = decodingCostOf(readAtFile(descriptor), uint64_t(file.st_size));
    opened.jpegDamage = jpegDamageOf(readAtFile(descriptor));
    opened.drawingLanguage = drawingLanguageOf(readAtFile(descriptor));
    int kept = opened.storedForm.isTiff ? fcntl(descriptor, F_DUPFD_CLOEXEC, 0) : -1;
    if (kept >= 0) {
        opened.tiffPages = std::make_shared<const TiffPages>(
            readAtFile(kept), uint64_t(file.st_size), opened.storedForm, keptDescriptor(kept));
    }
    return std::nullopt;
}

// SVG and PDF are drawn, not decoded: a 227-byte SVG with a blur filter held 350 MB under a
// limit of 200 MB, and a 204-byte one with a morphology filter ran 11 s at 2000x2000.
bool isDrawing(const std::string& loader) {
    std::string nickname = nicknameOf(loader);
    return nickname.rfind("svgload", 0) == 0 || nickname.rfind("pdfload", 0) == 0;
}

// The loader for the input, and the format's name in opened. libvips 8.14 cannot read tiled
// TIFFs in separate planes, and misreads plain PBM digits that no whitespace separates:
// ImageMagick reads both.
std::string loaderFor(OpenedImage& opened, const vips::VSource* source) {
    const char* found = source ? vips_foreign_find_load_source(source->get_source())
                               // "[]" ends the name so that libvips reads no options out of it.
                               : vips_foreign_find_load((opened.path + "[]").c_str());
    vips_error_clear();
    const StoredForm& form = opened.storedForm;
    std::string loader = form.tiledPlanes || form.plainBits
                             ? std::string(source ? "magickload_source" : "magickload")
                             : std::string(found ? found : "");
    opened.formatName = form.isTiff ? "TIFF" : form.plainBits ? "PNM" : formatNameOf(loader);
    if (isDrawing(loader) || !opened.drawingLanguage.empty()) {
        std::string drawing =
            opened.drawingLanguage.empty() ? opened.formatName : opened.drawingLanguage;
        throw Failure{exitFileError, opened.name,
                      "is a drawing in " + drawing +
                          ", which vorn does not render: a renderer's time and memory "
                          "follow what the drawing does, not its size, so --max-memory cannot be "
                          "kept; render it to PNG first (rsvg-convert, pdftoppm, gs)"};
    }
    if (loader.empty()) {
        if (form.isTiff) {
            throw unreadable(opened, "the file is damaged");
        }
        throw Failure{exitFileError, opened.name, "is not in an image format that vorn can read"};
    }
    return loader;
}

// Refuses pages libvips would leave out: those of a format whose loader reads one page (a
// JPEG 2000 file's "pages" are its resolution levels, the first the whole picture), and a
// GIF's beyond the most libvips reads.
void checkPages(const OpenedImage& opened, bool allPages) {
    int pages = pagesInFile(opened.image);
    if (!allPages && pages > 1 && opened.formatName != "JPEG 2000") {
        throw Failure{exitFileError, opened.name,
                      "has " + std::to_string(pages) +
                          " pages, and libvips reads only the first page of a " +
                          opened.formatName + " file"};
    }
    if (opened.completeness.gifFrames > opened.shape.pageCount) {
        throw Failure{exitFileError, opened.name,
                      "has " + std::to_string(opened.completeness.gifFrames) +
                          " pages, more than the " + std::to_string(opened.shape.pageCount) +
                          " libvips reads"};
    }
}

}  // namespace

OpenedImage openImage(const std::string& name, uint64_t memoryLimit, int openAlready) {
    OpenedImage opened;
    opened.name = name;
    opened.path = openAlready >= 0 ? nameOfOpenFile(openAlready) : name;
    bool fromStandardInput = name == "-";
    if (fromStandardInput && isatty(STDIN_FILENO)) {
        throw Failure{exitUsage, "-",
                      "standard input is a terminal: redirect a file or a pipe to it"};
    }
    int descriptor = fromStandardInput  ? STDIN_FILENO
                     : openAlready >= 0 ? fcntl(openAlready, F_DUPFD_CLOEXEC, 0)
                                        : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat file = {};
    if (descriptor < 0 || fstat(descriptor, &file) != 0) {
        throw Failure{exitFileError, name, causeOf(errno)};
    }
    if (S_ISDIR(file.st_mode)) {
        close(descriptor);
        throw Failure{exitFileError, name, "is a folder, not an image file"};
    }
    bool readByLibpng = !fromStandardInput && openSmallPng(opened, descriptor, file);
    std::optional<vips::VSource> source;
    if (!readByLibpng) {
        source = sourceFor(opened, descriptor, file, memoryLimit);
    }
    if (!fromStandardInput) {
        close(descriptor);  // libvips reads the file by its path, or the stream from memory
    }
    std::string loader = readByLibpng ? "pngload" : loaderFor(opened, source ? &*source : nullptr);
    if (opened.completeness.cutShort) {
        throw unreadable(opened, "the image data is damaged or cut short");
    }
    if (opened.jpegDamage) {
        throw unreadable(
            opened, "the image data is damaged or cut short (libjpeg: " + *opened.jpegDamage + ")");
    }
    if (!opened.completeness.imageDataDamage.empty()) {
        throw unreadable(opened, "the image data is damaged or cut short (zlib: " +
                                     opened.completeness.imageDataDamage + ")");
    }
    if (opened.completeness.failsChecksum) {
        throw unreadable(opened, "the file is damaged (a chunk fails its CRC check)");
    }
    if (!opened.completeness.unknownCriticalChunk.empty()) {
        throw unreadable(opened, "it holds a chunk, " + opened.completeness.unknownCriticalChunk +
                                     ", that a PNG reader must understand to show the picture, "
                                     "and vorn does not");
    }
    if (readByLibpng) {
        return opened;  // its header is read and checked with its reader's
    }
    bool allPages = operationHas(loader, "n");
    bool pageByPage =
        allPages && opened.tiffPages &&
        (opened.tiffPages->count() > pagesReadOneByOne || opened.tiffPages->compressionsDiffer());
    if (pageByPage && opened.tiffPages->compressionsDiffer()) {
        // No one compression is the input's own: the output is stored uncompressed, which
        // loses nothing that any page kept.
        opened.storedForm.tiffCompression = 0;
    }
    try {
        opened.image = pageByPage
                           ? manyPagesOf(opened)
                           : loadHeader(opened.path, loader, source ? &*source : nullptr, allPages);
    } catch (const vips::VError&) {
        throw headerFailure(opened, loader, source ? &*source : nullptr, allPages && !pageByPage);
    }
    if (isPfm(opened.image, loader)) {
        opened.image = pfmAsIntegers(opened.image, name);
    }
    if (std::optional<std::string> problem = layoutProblem(opened.image)) {
        throw Failure{exitFileError, name, *problem};
    }
    opened.shape = shapeOf(opened.image);
    opened.orientation = orientationTagOf(opened.image);
    opened.rowsTurnedByLoader = rowsTurnedByLoader(opened.image);
    opened.uprightShape = opened.shape;
    if (opened.orientationToApply() >= 5) {  // the orientations that turn by a quarter
        std::swap(opened.uprightShape.width, opened.uprightShape.pageHeight);
    }
    opened.largestPnmValue = largestPnmValue(opened.image);
    if (opened.largestPnmValue == 0 || opened.storedForm.plainBits) {
        opened.storedForm.bitsPerSample = 1;  // a PBM: black and white
    }
    checkPages(opened, allPages);
    checkSides(opened.name, opened.shape);
    if (opened.decodingCost.declaresMoreThanItHolds) {
        throw unreadable(opened, "the image data is damaged or cut short");
    }
    return opened;
}
