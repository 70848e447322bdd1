#include "output/ImageWriting.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "Failure.h"
#include "LibvipsGlue.h"
#include "output/GifWriter.h"
#include "output/MovedExif.h"
#include "output/PixelChoices.h"
#include "output/PngReadBack.h"
#include "output/PngWriter.h"
#include "output/ReadBack.h"
#include "output/SpoolFile.h"
#include "repairs/PngTail.h"
#include "repairs/StatedResolution.h"
#include "repairs/StoppingTarget.h"
#include "repairs/TiffEncoding.h"
#include "repairs/WebpTail.h"
#include "repairs/WrittenMetadata.h"
#include "run/Phases.h"

using vips::VImage;

namespace {

const char thumbnailField[] = "jpeg-thumbnail-data";  // libvips's name for it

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

// Every metadata field of from, on to, the EXIF thumbnail moved as the picture was
// (MovedExif.h). Setting an EXIF block makes libvips expand its tags into fields of their own,
// so it goes first and the picture's own fields (its orientation, made upright) overwrite what
// it brought; libvips writes the thumbnail from a field of its own, set from the block last.
void copyMetadata(const VImage& from, VImage& to, const std::optional<LosslessMove>& move) {
    std::string exif;
    if (vips_image_get_typeof(from.get_image(), VIPS_META_EXIF_NAME)) {
        exif = withMovedThumbnail(blobField(from, VIPS_META_EXIF_NAME), move);
        vips_image_set_blob_copy(to.get_image(), VIPS_META_EXIF_NAME, exif.data(), exif.size());
    }
    VImage plain = VImage::black(1, 1);  // has only the fields every image has
    char** fields = vips_image_get_fields(from.get_image());
    for (char** field = fields; *field != nullptr; ++field) {
        if (vips_image_get_typeof(plain.get_image(), *field) == 0 &&
            std::strcmp(*field, VIPS_META_EXIF_NAME) != 0 &&
            std::strcmp(*field, thumbnailField) != 0) {
            copyField(from, to, *field);
        }
    }
    g_strfreev(fields);
    std::string thumbnail = exifThumbnail(exif);
    if (!thumbnail.empty()) {
        vips_image_set_blob_copy(to.get_image(), thumbnailField, thumbnail.data(),
                                 thumbnail.size());
    }
}

// The filtered samples as a libvips image over their memory, every page stacked.
VImage samplesOf(const hostemu::Image& pixels, const PictureShape& shape) {
    return VImage::new_from_memory(
        const_cast<uint8_t*>(pixels.row(0)), shape.bytes(), shape.width,
        shape.pageHeight * shape.pageCount, shape.planes,
        shape.bytesPerSample == 2 ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);
}

// The filtered samples as a libvips image, with the input's metadata and pages, and the
// resolution it states.
VImage imageOf(const hostemu::Image& pixels, const Picture& picture,
               const std::optional<Resolution>& resolution,
               const std::optional<LosslessMove>& move) {
    const PictureShape& shape = picture.shape;
    VImage image = samplesOf(pixels, shape);
    vips::VOption* layout = VImage::option()->set("interpretation", interpretationOf(shape));
    if (!picture.metadata.is_null()) {
        copyMetadata(picture.metadata, image, move);
    }
    if (shape.pageCount > 1) {
        image.set(VIPS_META_PAGE_HEIGHT, shape.pageHeight);
    }
    // The image's own fields last, so that no EXIF block can change them.
    return withResolution(image.copy(layout), resolution);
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

Failure writeFailure(const std::string& outputName, const WriterFormat& format) {
    std::optional<std::string> cause = plainCauseOfLibvipsFailure();
    return Failure{exitFileError, outputName,
                   cause ? "cannot be written: " + *cause
                         : "cannot be written: the " + std::string(format.name) +
                               " writer could not encode the image"};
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
                      "cannot be written: " + causeOf(stopping.failure())};
    }
}

// Writes the image into a regular file, open as descriptor, and reads it back, everything
// through the descriptor: the writers that take a target get one on it, and whatever takes a
// name gets the name of the open file itself (see nameOfOpenFile), which no rename in the
// folder can redirect. Writers that stream rows (PNG, JPEG, GIF, Netpbm) are read back as they
// write; the others once done, TIFF given the file by that name (libvips 8.14 writes only the
// first page of a TIFF to a target).
void writeAndReadBack(const VImage& image, const std::string& suffixAndOptions,
                      const WritePlan& plan, int descriptor, const VImage& expected,
                      const ReadBackRules& rules, int32_t pageCount) {
    const std::string& key = plan.saverKey;
    const std::string& outputName = plan.outputName;
    const std::string file = nameOfOpenFile(descriptor);
    bool netpbm = key == "ppm" || key == "pgm" || key == "pbm" || key == "pfm";
    if (netpbm || key == "png" || key == "jpeg" || key == "gif") {
        ReadBackAlongside readBack(file, (netpbm ? "ppm" : key) + "load_source", expected,
                                   pageCount, rules, outputName);
        image.write_to_target(suffixAndOptions.c_str(),
                              vips::VTarget::new_to_descriptor(descriptor));
        readBack.finish();
        return;
    }
    if (!plan.format->seeks) {
        image.write_to_target(suffixAndOptions.c_str(),
                              vips::VTarget::new_to_descriptor(descriptor));
        outputWritten(file);
        checkReadBack(file, expected, pageCount, rules, outputName);
        return;
    }
    if (key == "jp2k") {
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

// A picture small enough that a thread to read it back alongside its write costs more than it
// saves: fewer pixels than 256x256. It is read back once written, on the run's own thread.
bool readBackOnceWritten(const PictureShape& shape) {
    return uint64_t(shape.width) * uint64_t(shape.pageHeight) * uint64_t(shape.pageCount) <
           (uint64_t(1) << 16);
}

// Writes the picture through vorn's own writer for the format (see PixelChoices.h) into a
// regular file, open as descriptor, and reads it back through the same descriptor: a small
// PNG once written, through libpng (PngReadBack.h), others as they are written.
void writeOwnAndReadBack(const PixelChoices& choices, const Picture& picture,
                         const std::optional<Resolution>& resolution, int descriptor,
                         const std::function<void(int percent)>& onProgress) {
    const WritePlan& plan = choices.plan;
    const PictureShape& shape = picture.shape;
    const std::string file = nameOfOpenFile(descriptor);
    ReadBackRules rules{plan.format->name, plan.exact, plan.format->keepsDepth, plan.storedAsIs,
                        plan.keepsHiddenColour};
    PngSettings settings{
        plan.zlibLevel, resolution, plan.encoder == WritePlan::Encoder::palettePng,
        withMovedThumbnail(blobField(picture.metadata, VIPS_META_EXIF_NAME), plan.pictureMove)};
    if (plan.encoder != WritePlan::Encoder::exactGif && readBackOnceWritten(shape)) {
        writePng(picture, settings, descriptor, plan.outputName, onProgress);
        outputWritten(file);
        checkPngReadBack(
            descriptor,
            WrittenSamples{picture.pixels.row(0), size_t(picture.pixels.rowBytes()), shape.width,
                           shape.pageHeight, shape.planes, shape.bytesPerSample},
            rules, plan.outputName);
        return;
    }
    ReadBackAlongside readBack(file, plan.saverKey + "load_source",
                               samplesOf(picture.pixels, shape), shape.pageCount, rules,
                               plan.outputName);
    if (plan.encoder == WritePlan::Encoder::exactGif) {
        writeExactGif(picture, choices.gifPalettes, descriptor, plan.outputName, onProgress);
    } else {
        writePng(picture, settings, descriptor, plan.outputName, onProgress);
    }
    readBack.finish();
}

// Mends the metadata libvips 8.14 writes wrongly into PNG, WebP and TIFF (see PngTail.h,
// WebpTail.h and StatedResolution.h).
void mendMetadata(const WritePlan& plan, const std::string& file, const Picture& picture,
                  const std::optional<Resolution>& resolution) {
    const std::string& key = plan.saverKey;
    bool inUnit = resolution && !resolution->shapeOnly;
    bool mended = key == "png"    ? mendPngTail(file, picture.storedForm.png.texts, resolution)
                  : key == "webp" ? mendWebpTail(file)
                  : key == "tiff" ? inUnit || mendTiffResolution(file, resolution)
                                  : true;
    if (!mended) {
        throw Failure{exitFileError, plan.outputName,
                      "cannot be written: the " + std::string(plan.format->name) +
                          " file made does not end as such a file must"};
    }
}

// Writes the picture through libvips's writer for the format, reads it back and mends what that
// writer gets wrong.
void writeThroughLibvips(const WritePlan& plan, const Picture& picture,
                         const std::optional<Resolution>& resolution, int descriptor,
                         const std::function<void(int percent)>& onProgress) {
    const hostemu::Image& pixels = picture.pixels;
    VImage image = imageOf(pixels, picture, resolution, plan.pictureMove);
    fitMetadataTo(image, plan.saverKey);
    VImage expected = samplesOf(pixels, picture.shape);
    if (plan.saverKey == "pfm") {
        image = asPfm(image, picture.shape);
        expected = asPfm(expected, picture.shape);
    }
    std::vector<std::string> options = plan.options;
    bool storedAsIs = plan.storedAsIs;
    if (int bits = lowDepthFor(plan.saverKey, picture, pixels, plan.tiffCompression)) {
        options.push_back("bitdepth=" + std::to_string(bits));
        storedAsIs = false;  // packed: libvips 8.14 has packed such rows wrongly
    }
    std::string optionText = "[";
    for (const std::string& option : options) {
        optionText += (optionText.back() == '[' ? "" : ",") + option;
    }
    optionText += "]";
    const WriterFormat& format = *plan.format;
    reportProgress(image, &onProgress);
    ReadBackRules rules{format.name, plan.exact, format.keepsDepth, storedAsIs,
                        plan.keepsHiddenColour};
    writeAndReadBack(image, plan.suffix + optionText, plan, descriptor, expected, rules,
                     picture.shape.pageCount);
    // Only chunks around the image data change: the pixels read back stay as they are.
    mendMetadata(plan, nameOfOpenFile(descriptor), picture, resolution);
}

}  // namespace

void writePicture(const Picture& picture, const WritePlan& planned, OutputFile& output,
                  const std::function<void(int percent)>& onProgress) {
    const PixelChoices choices = choosePixelEncoding(planned, picture);
    const WritePlan& plan = choices.plan;
    const std::optional<Resolution> resolution =
        statedResolution(picture.storedForm, picture.metadata);
    // libvips may report nothing at all for a small image: the phase's ends are reported here.
    onProgress(0);
    try {
        std::optional<SpoolFile> spool;
        if (output.toStandardOutput()) {
            spool.emplace(plan.outputName);  // read back before a byte is sent: a pipe keeps all
        }
        int written = spool ? spool->descriptor() : output.descriptor();
        if (plan.encoder != WritePlan::Encoder::libvips) {
            writeOwnAndReadBack(choices, picture, resolution, written, onProgress);
        } else {
            writeThroughLibvips(plan, picture, resolution, written, onProgress);
        }
        if (spool) {
            spool->copyTo(output.descriptor());
        }
    } catch (const vips::VError&) {
        throw writeFailure(plan.outputName, *plan.format);
    }
    onProgress(100);
}
