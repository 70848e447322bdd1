/*
 * Repeats pwrite until all the bytes are taken; after a failure, later calls write nothing.
 */
#include "output/DescriptorSink.h"

#include <unistd.h>

#include <cerrno>

bool DescriptorSink::write(const void* bytes, size_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (failure_ == 0 && count > 0) {
        ssize_t written = pwrite(descriptor_, next, count, off_t(offset_));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write that takes nothing sets no errno, yet failure_ must not stay 0.
            failure_ = written < 0 ? errno : ENOSPC;
            break;
        }
        next += written;
        count -= size_t(written);
        offset_ += uint64_t(written);
    }
    return failure_ == 0;
}
