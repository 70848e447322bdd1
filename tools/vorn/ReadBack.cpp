/*
 * Opens the finished file through libvips, compares its shape with the written image and then its
 * samples, and turns the first mismatch into a Failure naming the output. The header comparisons
 * come first, so pixels are decoded only once size, pages and channels fit. A mismatch travels as
 * optional text and a libvips error as an exception; both end in the same wording, unless the
 * libvips failure has a plain cause of its own.
 */
#include "ReadBack.h"

#include <optional>

#include "Failure.h"
#include "LibvipsGlue.h"

using vips::VImage;

namespace {

VImage loadWritten(const std::string& file) {
    const char* loader = vips_foreign_find_load(file.c_str());
    if (loader == nullptr) {
        throw vips::VError();
    }
    VImage image;
    // Sequential access allows one pass from top to bottom, which is all difference() makes over
    // the file's pixels. Failing on errors makes damaged data throw instead of coming back as
    // filled-in pixels.
    vips::VOption* options = VImage::option()
                                 ->set("filename", file.c_str())
                                 ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                 ->set("fail_on", VIPS_FAIL_ON_ERROR)
                                 ->set("out", &image);
    // Loaders of multi-page formats take n, and -1 asks for all pages stacked in one tall image;
    // without it only the first would be loaded and counted.
    if (operationHas(loader, "n")) {
        options->set("n", -1);
    }
    VImage::call(loader, options);
    return image;
}

// Pages are stacked vertically, so an image 300 rows high with a page height of 100 has 3.
int32_t pagesOf(const VImage& image) {
    return image.height() / vips_image_get_page_height(image.get_image());
}

std::string pageWords(int32_t pages) {
    return std::to_string(pages) + (pages == 1 ? " page" : " pages");
}

std::string sizeWords(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string depthWords(VipsBandFormat format) {
    switch (format) {
        case VIPS_FORMAT_UCHAR:
            return "8-bit";
        case VIPS_FORMAT_USHORT:
            return "16-bit";
        case VIPS_FORMAT_FLOAT:
            return "floating-point";
        default:
            return vips_enum_nick(VIPS_TYPE_BAND_FORMAT, format);
    }
}

// The samples the file should give back: 16-bit ones as their top 8 bits where the format
// holds 8, and gray as three equal colours where the reader gives gray back as RGB.
VImage expectedSamples(const VImage& written, const VImage& back, const ReadBackRules& rules) {
    VImage expected = written;
    if (!rules.keepsSixteenBits && written.format() == VIPS_FORMAT_USHORT) {
        // Shifted before the cast, because a cast alone would clip everything above 255: 4660
        // becomes 18, not 255.
        expected = (written >> 8).cast(VIPS_FORMAT_UCHAR);
    }
    bool grayAsColour = (written.bands() == 1 || written.bands() == 2) && back.bands() >= 3;
    if (grayAsColour) {
        VImage gray = expected.extract_band(0);
        VImage colour = VImage::bandjoin({gray, gray, gray});
        // Alpha is kept behind the three colours, so gray with alpha becomes four bands.
        expected = written.bands() == 2 ? colour.bandjoin(expected.extract_band(1)) : colour;
    }
    return expected;
}

// What the file holds that the written image does not, in words; none when they agree.
std::optional<std::string> difference(const VImage& back, const VImage& written, int32_t pageCount,
                                      const ReadBackRules& rules) {
    if (back.width() != written.width() || back.height() != written.height()) {
        return "it is " + sizeWords(back.width(), back.height()) + " where the image is " +
               sizeWords(written.width(), written.height());
    }
    if (pagesOf(back) != pageCount) {
        return "it has " + pageWords(pagesOf(back)) + " where the image has " +
               pageWords(pageCount);
    }
    // Only missing channels are refused here, as gray may rightly come back as RGB; an exact
    // format has its count compared again below.
    if (back.bands() < written.bands()) {
        return "it has " + std::to_string(back.bands()) + " channels where the image has " +
               std::to_string(written.bands());
    }
    if (!rules.exact) {
        back.avg();  // decodes every pixel: data the writer left out fails here
        return std::nullopt;
    }
    VipsBandFormat depth = rules.keepsSixteenBits ? written.format() : VIPS_FORMAT_UCHAR;
    if (back.format() != depth) {
        return "it holds " + depthWords(back.format()) + " samples where " + depthWords(depth) +
               " ones were written";
    }
    VImage expected = expectedSamples(written, back, rules);
    // Needed before the comparison, where libvips would match a single band against each band of
    // the other image.
    if (back.bands() != expected.bands()) {
        return "it has " + std::to_string(back.bands()) + " channels where the image has " +
               std::to_string(written.bands());
    }
    // The comparison yields 255 for a differing sample and 0 for an equal one, so a maximum of 0
    // means that all agree.
    if (back.relational(expected, VIPS_OPERATION_RELATIONAL_NOTEQ).max() != 0) {
        return std::string("its samples differ from the image's");
    }
    return std::nullopt;
}

}  // namespace

void checkReadBack(const std::string& file, const VImage& written, int32_t pageCount,
                   const ReadBackRules& rules, const std::string& outputName) {
    const std::string notKept = "cannot be written: the " + std::string(rules.formatName) +
                                " file made does not read back as the image (";
    std::optional<std::string> problem;
    // Pixels are decoded lazily, so a libvips error can come from the comparison as well as from
    // the loading; both happen inside this try.
    try {
        problem = difference(loadWritten(file), written, pageCount, rules);
    } catch (const vips::VError&) {
        if (std::optional<std::string> cause = plainCauseOfLibvipsFailure()) {
            throw Failure{exitFileError, outputName, "cannot be written: " + *cause};
        }
        problem = "its image data cannot be decoded";
    }
    if (problem) {
        throw Failure{exitFileError, outputName, notKept + *problem + "), so it is not kept"};
    }
}
