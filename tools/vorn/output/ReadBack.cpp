#include "output/ReadBack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <new>
#include <system_error>

#include "Failure.h"
#include "LibvipsGlue.h"
#include "output/StoredTiffRows.h"
#include "repairs/JpegCodedData.h"
#include "repairs/TiffPages.h"

using vips::VImage;

namespace {

// The file through the loader, every page where the loader reads pages; source, when given,
// stands for the file.
VImage loadWritten(const std::string& file, const std::string& loader, VipsSource* source) {
    VImage image;
    vips::VOption* options = VImage::option()
                                 ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                 ->set("fail_on", VIPS_FAIL_ON_ERROR)
                                 ->set("out", &image);
    if (source != nullptr) {
        options->set("source", vips::VSource(source, vips::NOSTEAL));
    } else {
        options->set("filename", file.c_str());
    }
    if (operationHas(loader, "n")) {
        options->set("n", -1);
    }
    VImage::call(loader.c_str(), options);
    return image;
}

VImage loadWritten(const std::string& file) {
    if (std::optional<VImage> pages = manyTiffPagesOf(file)) {
        return *pages;  // libvips 8.14 reads many TIFF pages in quadratic time
    }
    const char* loader = vips_foreign_find_load(file.c_str());
    if (loader == nullptr) {
        throw vips::VError();
    }
    return loadWritten(file, loader, nullptr);
}

// For samples stored as they are: a spread of rows read from the file itself. None when the
// file is not one whose rows can be read so.
std::optional<bool> spreadMatches(const std::string& file, const VImage& expected,
                                  int32_t pageCount) {
    VipsImage* written = expected.get_image();
    int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status = {};
    if (written->dtype != VIPS_IMAGE_SETBUF_FOREIGN || descriptor < 0 ||
        fstat(descriptor, &status) != 0) {
        close(descriptor);
        return std::nullopt;
    }
    WrittenRows rows{static_cast<const uint8_t*>(written->data),
                     uint64_t(VIPS_IMAGE_SIZEOF_LINE(written)), expected.height() / pageCount,
                     pageCount, expected.format() == VIPS_FORMAT_USHORT};
    std::optional<bool> matches =
        spreadOfRowsMatches(readAtFile(descriptor), uint64_t(status.st_size), rows);
    close(descriptor);
    return matches;
}

int ignoreRows(VipsRegion*, VipsRect*, void*) { return 0; }

// Decodes every pixel: data the writer left out fails here.
void decodeAll(const VImage& image) {
    if (vips_sink_disc(image.get_image(), ignoreRows, nullptr) != 0) {
        throw vips::VError();
    }
}

// Compares decoded rows with the written samples in memory, as libvips hands them over.
struct RowComparison {
    const uint8_t* written;
    size_t rowBytes;
    bool differ;
};

int compareRows(VipsRegion* region, VipsRect* area, void* comparison) {
    RowComparison& rows = *static_cast<RowComparison*>(comparison);
    for (int y = area->top; y < area->top + area->height; ++y) {
        rows.differ = rows.differ ||
                      std::memcmp(VIPS_REGION_ADDR(region, area->left, y),
                                  rows.written + size_t(y) * rows.rowBytes, rows.rowBytes) != 0;
    }
    return 0;
}

// True when any sample differs. Samples still in the writer's memory, in the same layout,
// are compared row by row as they are decoded; others through libvips.
bool samplesDiffer(const VImage& back, const VImage& expected) {
    VipsImage* written = expected.get_image();
    bool inMemory = written->dtype == VIPS_IMAGE_SETBUF_FOREIGN;
    if (!inMemory || back.format() != expected.format() || back.bands() != expected.bands()) {
        return back.relational(expected, VIPS_OPERATION_RELATIONAL_NOTEQ).max() != 0;
    }
    RowComparison rows{static_cast<const uint8_t*>(written->data),
                       size_t(VIPS_IMAGE_SIZEOF_LINE(written)), false};
    if (vips_sink_disc(back.get_image(), compareRows, &rows) != 0) {
        throw vips::VError();
    }
    return rows.differ;
}

// Whether every sample that differs lies in a pixel the alpha makes fully transparent, as
// where a writer (WebP's lossless one) replaces the colour no one sees. The file is opened
// again, every page of it: what was read back was read once, in order.
bool onlyUnderFullTransparency(const std::string& file, const VImage& expected) {
    if (expected.bands() != 2 && expected.bands() != 4) {
        return false;
    }
    try {
        VImage back = loadWritten(file);
        if (back.width() != expected.width() || back.height() != expected.height() ||
            back.bands() != expected.bands() || back.format() != expected.format()) {
            return false;
        }
        VImage differs = back.relational(expected, VIPS_OPERATION_RELATIONAL_NOTEQ).bandor();
        VImage seen = expected.extract_band(expected.bands() - 1) != 0;
        return (differs & seen).max() == 0;
    } catch (const vips::VError&) {
        return false;
    }
}

int32_t pagesOf(const VImage& image) {
    return image.height() / vips_image_get_page_height(image.get_image());
}

std::string pageWords(int32_t pages) {
    return std::to_string(pages) + (pages == 1 ? " page" : " pages");
}

std::string sizeWords(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// The samples the file should give back: 16-bit ones as their top 8 bits where the format
// holds 8, and gray as three equal colours where the reader gives gray back as RGB.
VImage expectedSamples(const VImage& written, const VImage& back, const ReadBackRules& rules) {
    VImage expected = written;
    if (!rules.keepsSixteenBits && written.format() == VIPS_FORMAT_USHORT) {
        expected = (written >> 8).cast(VIPS_FORMAT_UCHAR);
    }
    bool grayAsColour = (written.bands() == 1 || written.bands() == 2) && back.bands() >= 3;
    if (grayAsColour) {
        VImage gray = expected.extract_band(0);
        VImage colour = VImage::bandjoin({gray, gray, gray});
        expected = written.bands() == 2 ? colour.bandjoin(expected.extract_band(1)) : colour;
    }
    return expected;
}

// What the file holds that the written image does not, in words; none when they agree.
std::optional<std::string> difference(const std::string& file, const VImage& back,
                                      const VImage& written, int32_t pageCount,
                                      const ReadBackRules& rules) {
    if (back.width() != written.width() || back.height() != written.height()) {
        return "it is " + sizeWords(back.width(), back.height()) + " where the image is " +
               sizeWords(written.width(), written.height());
    }
    if (pagesOf(back) != pageCount) {
        return "it has " + pageWords(pagesOf(back)) + " where the image has " +
               pageWords(pageCount);
    }
    if (back.bands() < written.bands()) {
        return "it has " + std::to_string(back.bands()) + " channels where the image has " +
               std::to_string(written.bands());
    }
    if (!rules.exact) {
        decodeAll(back);
        return std::nullopt;
    }
    VipsBandFormat depth = rules.keepsSixteenBits ? written.format() : VIPS_FORMAT_UCHAR;
    if (back.format() != depth) {
        return "it holds " + sampleFormatWords(back.format()) + " samples where " +
               sampleFormatWords(depth) + " ones were written";
    }
    VImage expected = expectedSamples(written, back, rules);
    if (back.bands() != expected.bands()) {
        return "it has " + std::to_string(back.bands()) + " channels where the image has " +
               std::to_string(written.bands());
    }
    std::optional<bool> spread =
        rules.spreadOfRows ? spreadMatches(file, expected, pageCount) : std::nullopt;
    if (spread ? !*spread : samplesDiffer(back, expected)) {
        if (!onlyUnderFullTransparency(file, expected)) {
            return std::string("its samples differ from the image's");
        }
        if (rules.keepsHiddenColour) {
            return std::string("it does not keep the colour of fully transparent pixels");
        }
    }
    return std::nullopt;
}

// What a JPEG written holds that the image does not, in words: coded data that does not decode
// whole, or another size or fewer channels; none when it holds the image.
std::optional<std::string> jpegProblem(const ReadMore& read, const VImage& written) {
    JpegGeometry found;
    if (std::optional<std::string> damage = jpegCodedDataProblem(read, &found)) {
        return "its image data cannot be decoded: " + *damage;
    }
    if (found.width != written.width() || found.height != written.height()) {
        return "it is " + sizeWords(found.width, found.height) + " where the image is " +
               sizeWords(written.width(), written.height());
    }
    if (found.channels < written.bands()) {
        return "it has " + std::to_string(found.channels) + " channels where the image has " +
               std::to_string(written.bands());
    }
    return std::nullopt;
}

// The failure for a file that does not read back as the image, if problem says why.
std::optional<Failure> notReadBack(const std::optional<std::string>& problem,
                                   const ReadBackRules& rules, const std::string& outputName) {
    if (!problem) {
        return std::nullopt;
    }
    return Failure{exitFileError, outputName,
                   "cannot be written: the " + std::string(rules.formatName) +
                       " file made does not read back as the image (" + *problem +
                       "), so it is not kept"};
}

// The failure for what was read back, if it does not hold what was written.
std::optional<Failure> readBackFailure(const std::string& file, const std::function<VImage()>& load,
                                       const VImage& written, int32_t pageCount,
                                       const ReadBackRules& rules, const std::string& outputName) {
    std::optional<std::string> problem;
    // libvips may hand over black rows for a TIFF strip that libtiff failed to read, and say
    // so only in its error text: for TIFF, text added while reading back is a failure too.
    // (Other loaders leave text there that is no failure, such as HEIF's "bad seek".)
    bool tiff = std::strcmp(rules.formatName, "TIFF") == 0;
    size_t errorsBefore = std::strlen(vips_error_buffer());
    try {
        problem = difference(file, load(), written, pageCount, rules);
        if (tiff && std::strlen(vips_error_buffer()) > errorsBefore) {
            throw vips::VError();
        }
    } catch (const vips::VError& error) {
        // The error's own text: libvips's shared text may hold the writer's failure, which
        // the writer's side reports, and must not be cleared from under it.
        if (std::optional<std::string> cause = plainCauseOf(error.what())) {
            return Failure{exitFileError, outputName, "cannot be written: " + *cause};
        }
        problem = "its image data cannot be decoded";
    }
    return notReadBack(problem, rules, outputName);
}

// Reads the file as far as it is written; at its end, waits for more until the writer is done.
gint64 readFollowing(VipsSourceCustom*, void* buffer, gint64 length, void* following) {
    return static_cast<ReadBackAlongside*>(following)->readWritten(buffer, length);
}

}  // namespace

void checkReadBack(const std::string& file, const VImage& written, int32_t pageCount,
                   const ReadBackRules& rules, const std::string& outputName) {
    if (std::optional<Failure> failure = readBackFailure(
            file, [&] { return loadWritten(file); }, written, pageCount, rules, outputName)) {
        throw *failure;
    }
}

void checkPngReadBack(int descriptor, const WrittenSamples& written, const ReadBackRules& rules,
                      const std::string& outputName) {
    if (std::optional<Failure> failure =
            notReadBack(pngProblem(descriptor, written), rules, outputName)) {
        throw *failure;
    }
}

ReadBackAlongside::ReadBackAlongside(const std::string& file, const std::string& loader,
                                     const VImage& written, int32_t pageCount,
                                     const ReadBackRules& rules, const std::string& outputName)
    : descriptor_(open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (descriptor_ < 0) {
        throw Failure{
            exitFileError, outputName,
            "cannot be written: it cannot be read back: " + std::string(std::strerror(errno))};
    }
    source_ = vips_source_custom_new();
    g_signal_connect(source_, "read", G_CALLBACK(readFollowing), this);
    try {
        startReader(file, loader, written, pageCount, rules, outputName);
    } catch (const std::system_error&) {
        // A thread that cannot be made is a shortage of memory, as everywhere else.
        g_object_unref(source_);
        close(descriptor_);
        throw Failure{exitFileError, outputName, notEnoughMemory};
    }
}

void ReadBackAlongside::startReader(const std::string& file, const std::string& loader,
                                    const VImage& written, int32_t pageCount,
                                    const ReadBackRules& rules, const std::string& outputName) {
    // A lossy JPEG is checked by its coded data, without the whole decode (JpegCodedData.h).
    bool codedDataOnly = loader == "jpegload_source" && !rules.exact;
    reader_ =
        std::thread([this, file, loader, written, pageCount, rules, outputName, codedDataOnly] {
            VipsSource* source = VIPS_SOURCE(source_);
            try {
                if (codedDataOnly) {
                    ReadMore read = [this](void* buffer, int64_t length) {
                        return readWritten(buffer, length);
                    };
                    failure_ = notReadBack(jpegProblem(read, written), rules, outputName);
                    return;
                }
                failure_ = readBackFailure(
                    file, [&] { return loadWritten(file, loader, source); }, written, pageCount,
                    rules, outputName);
            } catch (const std::bad_alloc&) {
                failure_ = Failure{exitFileError, outputName, notEnoughMemory};
            }
        });
}

ReadBackAlongside::~ReadBackAlongside() {
    writerDone();
    if (reader_.joinable()) {
        reader_.join();
    }
    g_object_unref(source_);
    close(descriptor_);
}

void ReadBackAlongside::writerDone() {
    {
        std::lock_guard<std::mutex> lock(waiting_);
        writerDone_.store(true);
    }
    done_.notify_all();
}

void ReadBackAlongside::finish() {
    writerDone();
    reader_.join();
    if (failure_) {
        throw *failure_;
    }
}

// At the end of what is written so far, waits a millisecond for more, or less when the writer
// says it is done: a small file is written at once, and its reader must not wait a tick for it.
int64_t ReadBackAlongside::readWritten(void* buffer, int64_t length) {
    for (;;) {
        bool done = writerDone_.load();  // before the read, so that no last bytes are missed
        ssize_t got = pread(descriptor_, buffer, size_t(length), off_t(offset_));
        if (got > 0) {
            offset_ += uint64_t(got);
            return got;
        }
        if (got < 0 && errno != EINTR) {
            return -1;
        }
        if (got == 0 && done) {
            return 0;
        }
        std::unique_lock<std::mutex> lock(waiting_);
        done_.wait_for(lock, std::chrono::milliseconds(1), [this] { return writerDone_.load(); });
    }
}
