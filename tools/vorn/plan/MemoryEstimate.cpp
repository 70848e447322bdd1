#include "plan/MemoryEstimate.h"

#include <map>

#include "Failure.h"
#include "plan/AddressSpace.h"
#include "plan/MemorySize.h"

namespace {

// Working memory per pixel of a page, beyond the picture itself: the peak of runs less the
// picture, the host's copy and the process at rest, rounded up. A reader not listed holds a
// page whole beside the picture (libvips maps a PNM file, for one). The AVIF writer's figure is
// its worst, with a GIF's animation fields carried to it.
const std::map<std::string, uint64_t> readerBytesPerPixel = {
    {"PNG", 6}, {"JPEG", 3}, {"TIFF", 3}, {"WebP", 16}, {"GIF", 8}, {"HEIF", 20}, {"JPEG XL", 12},
};
const std::map<std::string, uint64_t> writerBytesPerPixel = {
    {"PNG", 3},    {"JPEG", 4},      {"TIFF", 3},       {"WebP", 40}, {"GIF", 16},
    {"PPM", 3},    {"PGM", 3},       {"PBM", 3},        {"PFM", 12},  {"HEIF", 52},
    {"AVIF", 135}, {"JPEG XL", 100}, {"JPEG 2000", 16},
};
// libvips's threads, its line caches and the allocator's slack.
constexpr uint64_t libvipsAllowance = uint64_t(16) << 20;

// What the reader or writer holds for one page.
uint64_t workingBytes(const std::map<std::string, uint64_t>& table, const std::string& format,
                      uint64_t pagePixels, uint64_t pageBytes) {
    auto known = table.find(format);
    return known != table.end() ? known->second * pagePixels : pageBytes;
}

struct Estimate {
    uint64_t process;  // what the process holds already
    uint64_t pixels;
    uint64_t working;  // what decoding and encoding them holds beside them
    uint64_t total;
};

Estimate estimateOf(const OpenedImage& opened, const std::string& writerName) {
    const PictureShape& shape = opened.shape;
    uint64_t pixels = shape.bytes();
    uint64_t pagePixels = uint64_t(shape.width) * uint64_t(shape.pageHeight);
    uint64_t pageBytes = pixels / uint64_t(shape.pageCount);
    // The PNG text read with the header is held once more beside the picture, to be written.
    uint64_t coding = workingBytes(readerBytesPerPixel, opened.formatName, pagePixels, pageBytes) +
                      workingBytes(writerBytesPerPixel, writerName, pagePixels, pageBytes) +
                      opened.decodingCost.workingBytes + pngTextBytes(opened.storedForm.png);
    // A tenth more for what the measurements did not see. A stream read into memory before the
    // estimate, and the header's facts, are in the resident figure already.
    uint64_t working = coding + coding / 10 + libvipsAllowance;
    uint64_t process = residentMemory();
    return Estimate{process, pixels, working, process + 2 * pixels + working};
}

}  // namespace

uint64_t memoryNeeded(const OpenedImage& opened, const std::string& writerName) {
    return estimateOf(opened, writerName).total;
}

uint64_t leastMemoryOfARun() { return residentMemory() + libvipsAllowance; }

void checkMemory(const OpenedImage& opened, const std::string& writerName, uint64_t limit) {
    Estimate estimate = estimateOf(opened, writerName);
    if (estimate.total > limit) {
        throw Failure{
            exitFileError, opened.name,
            std::string(notEnoughMemory) + ": needs about " + describeMemory(estimate.total) +
                " (its " + describeMemory(estimate.pixels) + " of pixels twice, and " +
                describeMemory(estimate.working) + " to decode and encode them), more than the " +
                describeMemory(limit) + " vorn may use; see --max-memory"};
    }
    fitThreadsToAddressSpace(opened.name, estimate.total - estimate.process);
}
