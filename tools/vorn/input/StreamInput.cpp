#include "input/StreamInput.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "Failure.h"
#include "plan/MemorySize.h"

namespace {

// Enough for every header libvips's loaders look at to recognise a format.
constexpr size_t startBytes = 64 * 1024;
// What the run takes beside the bytes once they are read, before the estimate is made.
constexpr uint64_t afterReading = uint64_t(8) << 20;

// Bytes mapped from the system and grown in place by the kernel (mremap), so that growing
// never copies them nor keeps the smaller block beside the larger one; handed to libvips at
// the end.
struct GrowingBuffer {
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;

    ~GrowingBuffer() {
        if (data != nullptr) {
            munmap(data, capacity);
        }
    }

    uint8_t* room(size_t wanted) {
        if (capacity - size < wanted) {
            size_t grown = std::max(capacity * 2, size + wanted);
            void* moved = data == nullptr ? mmap(nullptr, grown, PROT_READ | PROT_WRITE,
                                                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                          : mremap(data, capacity, grown, MREMAP_MAYMOVE);
            if (moved == MAP_FAILED) {
                throw std::bad_alloc();
            }
            data = static_cast<uint8_t*>(moved);
            capacity = grown;
        }
        return data + size;
    }
};

// Reads until the buffer holds at least size bytes or the stream ends; false at the end.
bool readUpTo(int descriptor, const std::string& name, GrowingBuffer& buffer, size_t size) {
    while (buffer.size < size) {
        size_t chunk = std::min<size_t>(size - buffer.size, 1 << 20);
        ssize_t got = read(descriptor, buffer.room(chunk), chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw Failure{exitFileError, name, "cannot be read: " + std::string(strerror(errno))};
        }
        if (got == 0) {
            return false;
        }
        buffer.size += size_t(got);
    }
    return true;
}

Failure notAnImage(const std::string& name) {
    return Failure{exitFileError, name, "is not in an image format that vorn can read"};
}

// How libvips frees the bytes once the source goes: munmap takes the length up to the page
// the bytes end in, which is where the mapping was cut back to.
int unmapBytes(void* data, void* area) {
    munmap(data, VIPS_AREA(area)->length);
    return 0;
}

bool allZero(const uint8_t* bytes, size_t size) {
    return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

}  // namespace

bool startsWithNothing(int descriptor) {
    std::vector<uint8_t> start(startBytes);
    ssize_t got = pread(descriptor, start.data(), start.size(), 0);
    return got > 0 && allZero(start.data(), size_t(got));
}

StreamInput readStream(int descriptor, const std::string& name, uint64_t memoryLimit) {
    GrowingBuffer buffer;
    bool more = readUpTo(descriptor, name, buffer, startBytes);
    if (allZero(buffer.data, buffer.size) ||
        vips_foreign_find_load_buffer(buffer.data, buffer.size) == nullptr) {
        vips_error_clear();
        throw notAnImage(name);
    }
    // What the process holds once libvips has looked at the start, its loaders loaded, and a
    // little more for what comes after the reading.
    uint64_t held = residentMemory() + afterReading;
    uint64_t limit = memoryLimit > held ? memoryLimit - held : 0;
    while (more) {
        if (buffer.size >= limit) {
            throw Failure{exitFileError, name,
                          std::string(notEnoughMemory) + ": the input holds more than the " +
                              describeMemory(limit) + " of the " + describeMemory(memoryLimit) +
                              " vorn may use that are left to hold it; see --max-memory"};
        }
        more = readUpTo(descriptor, name, buffer,
                        size_t(std::min<uint64_t>(limit + 1, uint64_t(buffer.size) * 2)));
    }
    size_t size = buffer.size;
    size_t pages = (size + size_t(getpagesize()) - 1) / size_t(getpagesize());
    size_t kept = pages * size_t(getpagesize());
    if (kept < buffer.capacity) {
        mremap(buffer.data, buffer.capacity, kept, 0);  // shrinking in place cannot fail
    }
    uint8_t* data = buffer.data;
    buffer.data = nullptr;
    VipsBlob* blob = vips_blob_new(unmapBytes, data, size);
    StreamInput input{vips::VSource(vips_source_new_from_blob(blob)), data, size};
    vips_area_unref(VIPS_AREA(blob));
    return input;
}
