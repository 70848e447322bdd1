// The pages are backed by writing to them. The kernel's own way (MADV_POPULATE_WRITE) does not
// scale: on eight threads it took three times as long as plain writes, on four no less.
#include "run/PageBacking.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Below this a thread of its own costs more than the faults it takes over.
constexpr size_t smallestShare = size_t(16) << 20;
constexpr size_t mostThreads = 8;

void writeZeroIntoEachPage(uint8_t* start, size_t bytes, size_t pageSize) {
    for (size_t offset = 0; offset < bytes; offset += pageSize) {
        *static_cast<volatile uint8_t*>(start + offset) = 0;
    }
}

}  // namespace

void backPagesAhead(hostemu::Image& image) {
    size_t bytes = size_t(image.rowBytes()) * size_t(image.height());
    bool padded = size_t(image.rowBytes()) != size_t(image.width()) * image.pixelBytes();
    if (padded || bytes < 2 * smallestShare) {
        return;
    }
    size_t pageSize = size_t(sysconf(_SC_PAGESIZE));
    size_t hardware = std::max<size_t>(1, std::thread::hardware_concurrency());
    size_t shares = std::min({hardware, mostThreads, bytes / smallestShare});
    // Share boundaries fall on whole pages of the image's bytes, so no page is written twice.
    size_t pagesPerShare = (bytes / shares + pageSize - 1) / pageSize;
    auto backShare = [&image, bytes, pageSize, pagesPerShare](size_t index) {
        size_t from = std::min(bytes, index * pagesPerShare * pageSize);
        size_t to = std::min(bytes, from + pagesPerShare * pageSize);
        writeZeroIntoEachPage(image.row(0) + from, to - from, pageSize);
    };
    std::vector<std::thread> helpers;
    for (size_t index = 1; index < shares; ++index) {
        try {
            helpers.emplace_back(backShare, index);
        } catch (const std::system_error&) {
            backShare(index);  // no thread to be had: this one takes the share
        }
    }
    backShare(0);
    for (std::thread& helper : helpers) {
        helper.join();
    }
}
