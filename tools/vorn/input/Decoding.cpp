#include "input/Decoding.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Failure.h"
#include "LibvipsGlue.h"
#include "input/SmallPng.h"
#include "input/XmpOrientation.h"
#include "repairs/CheckedSink.h"

using vips::VImage;

namespace {

// libvips's own fields of every image; everything else is metadata carried to the output.
const char* const imageFields[] = {"width",          "height",      "bands",   "format", "coding",
                                   "interpretation", "xoffset",     "yoffset", "xres",   "yres",
                                   "filename",       "page-height", "n-pages"};

// A PNM's samples run from 0 to the file's largest value; the filter's, and every other
// format's, to 255 or 65535. Rounded as netpbm's own pamdepth rounds.
VImage rescaled(const VImage& image, int largestValue) {
    bool wide = image.format() == VIPS_FORMAT_USHORT;
    uint32_t top = wide ? 65535 : 255;
    std::vector<uint16_t> table(wide ? 65536 : 256);
    for (uint32_t value = 0; value < table.size(); ++value) {
        uint32_t stored = value < uint32_t(largestValue) ? value : uint32_t(largestValue);
        table[value] = uint16_t((stored * top * 2 + uint32_t(largestValue)) / (2 * largestValue));
    }
    VImage lut(vips_image_new_from_memory_copy(table.data(), table.size() * 2, int(table.size()), 1,
                                               1, VIPS_FORMAT_USHORT));
    return image.maplut(lut).cast(image.format());
}

// A 1x1 image holding image's metadata, so that the loader and its buffers can be let go.
VImage metadataOf(const VImage& image) {
    VImage carrier = VImage::black(1, 1).copy(
        VImage::option()->set("xres", image.xres())->set("yres", image.yres()));
    char** fields = vips_image_get_fields(image.get_image());
    for (char** field = fields; *field != nullptr; ++field) {
        bool own = false;
        for (const char* name : imageFields) {
            own = own || std::strcmp(*field, name) == 0;
        }
        if (!own) {
            GValue value = G_VALUE_INIT;
            vips_image_get(image.get_image(), *field, &value);
            vips_image_set(carrier.get_image(), *field, &value);
            g_value_unset(&value);
        }
    }
    g_strfreev(fields);
    return carrier;
}

// Called by libvips with each band of decoded rows, top to bottom; they go straight into the
// picture.
int keepRows(VipsRegion* region, VipsRect* area, void* into) {
    hostemu::Image& picture = *static_cast<hostemu::Image*>(into);
    size_t rowBytes = size_t(picture.width()) * picture.pixelBytes();
    for (int y = area->top; y < area->top + area->height; ++y) {
        std::memcpy(picture.row(y), VIPS_REGION_ADDR(region, area->left, y), rowBytes);
    }
    return 0;
}

// Why the pixels could not be decoded: what libvips said, in plain words, else damage.
Failure decodeFailure(const std::string& name, const std::string& formatName) {
    std::optional<std::string> cause = plainCauseOfLibvipsFailure();
    return Failure{
        exitFileError, name,
        cause ? *cause
              : "cannot be read as " + formatName + ": the image data is damaged or cut short"};
}

// The image's pixels in a picture of this shape. Making the picture only reserves its memory
// (see hostemu::Image): a page is backed when the first row reaches it, so a file that
// declares more pixels than it holds costs only what it holds.
hostemu::Image decodeRows(const VImage& image, const PictureShape& shape, const std::string& name,
                          const std::string& formatName) {
    hostemu::Image picture(image.width(), image.height(), shape.planes, shape.bytesPerSample);
    if (!sinkChecked(image, keepRows, &picture)) {
        throw decodeFailure(name, formatName);
    }
    return picture;
}

// A small PNG's rows, read by libpng straight into the picture (SmallPng.h).
hostemu::Image decodeSmallPng(OpenedImage& opened) {
    const PictureShape& shape = opened.shape;
    hostemu::Image picture(shape.width, shape.pageHeight, shape.planes, shape.bytesPerSample);
    if (!readSmallPngRows(*opened.smallPng, picture)) {
        throw decodeFailure(opened.name, opened.formatName);
    }
    opened.smallPng.reset();
    return picture;
}

// The XMP packet's own orientation, set to "upright" as the EXIF one is.
void markXmpUpright(VImage& metadata) {
    if (!vips_image_get_typeof(metadata.get_image(), VIPS_META_XMP_NAME)) {
        return;
    }
    size_t length = 0;
    const void* packet = metadata.get_blob(VIPS_META_XMP_NAME, &length);
    std::string xmp =
        withUprightXmpOrientation(std::string(static_cast<const char*>(packet), length));
    vips_image_set_blob_copy(metadata.get_image(), VIPS_META_XMP_NAME, xmp.data(), xmp.size());
}

// libvips's own way to mark an image upright, then the XMP packet's copy.
void markUpright(VImage& metadata) {
    vips_autorot_remove_angle(metadata.get_image());
    metadata.set(VIPS_META_ORIENTATION, 1);
    markXmpUpright(metadata);
}

// Turns every page upright as its orientation tag says, so that "left-right" is what a viewer
// shows as left-right, and marks the metadata upright.
void turnUpright(Picture& picture, const OpenedImage& opened) {
    if (opened.orientation == 1) {
        return;
    }
    int orientation = opened.orientationToApply();
    if (orientation == 1) {
        markUpright(picture.metadata);
        return;
    }
    PictureShape& shape = picture.shape;
    VImage stored = VImage::new_from_memory(
        picture.pixels.row(0), shape.bytes(), shape.width, shape.pageHeight * shape.pageCount,
        shape.planes, shape.bytesPerSample == 2 ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);
    std::vector<VImage> pages;
    for (int32_t page = 0; page < shape.pageCount; ++page) {
        VImage one =
            stored.extract_area(0, page * shape.pageHeight, shape.width, shape.pageHeight).copy();
        one.set(VIPS_META_ORIENTATION, orientation);
        pages.push_back(one.autorot());
    }
    VImage upright =
        pages.size() == 1 ? pages[0] : VImage::arrayjoin(pages, VImage::option()->set("across", 1));
    int32_t width = pages[0].width(), pageHeight = pages[0].height();
    hostemu::Image turned = decodeRows(upright, shape, opened.name, opened.formatName);
    pages.clear();
    upright = VImage();
    stored = VImage();
    picture.pixels = std::move(turned);
    shape.width = width;
    shape.pageHeight = pageHeight;
    markUpright(picture.metadata);
}

}  // namespace

Picture decodeImage(OpenedImage opened, const std::function<void(int percent)>& onProgress) {
    Picture picture;
    picture.shape = opened.shape;
    picture.storedForm = opened.storedForm;
    if (opened.smallPng) {
        picture.metadata = smallPngMetadata(*opened.smallPng);
        onProgress(0);
        picture.pixels = decodeSmallPng(opened);
        onProgress(100);
        return picture;  // upright: no EXIF block to say otherwise
    }
    picture.metadata = metadataOf(opened.image);
    VImage samples = opened.image;
    int largestValue = opened.largestPnmValue;
    if (largestValue > 0 && largestValue != 255 && largestValue != 65535) {
        samples = rescaled(samples, largestValue);
    }
    // libvips may report nothing at all for a small image: the phase's ends are reported here.
    onProgress(0);
    reportProgress(samples, &onProgress);
    picture.pixels = decodeRows(samples, picture.shape, opened.name, opened.formatName);
    onProgress(100);
    // The loader and its buffers go before the host's copy of the picture comes.
    samples = VImage();
    opened.image = VImage();
    turnUpright(picture, opened);
    return picture;
}
