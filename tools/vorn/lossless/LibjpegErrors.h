// libjpeg's errors and warnings as the lossless path takes them, for its reading and its writing
// alike: any warning (corrupt data, a file that ends early) stops the call as an error does, and
// both come back as a JpegFault with libjpeg's own words. libjpeg reports by calling back, and
// the callback must not return: it jumps back to where the calls began (see guarded), so the
// calls in between must hold nothing that needs destroying.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <string>

// clang-format off: jpeglib.h needs FILE declared first
#include <jpeglib.h>
// clang-format on

// Why libjpeg could not read or write a file.
struct JpegFault {
    enum Kind { damaged, outOfMemory } kind;
    std::string words;  // libjpeg's own
};

struct LibjpegErrors {
    jpeg_error_mgr library;
    std::jmp_buf exit;
    int code = 0;
    char words[JMSG_LENGTH_MAX] = {};

    // The error manager to give a compressor or decompressor before it is created.
    jpeg_error_mgr* manager();
    JpegFault fault() const;
};

// Runs libjpeg's calls; false when libjpeg stopped, its words in errors.
template <typename Calls>
bool guarded(LibjpegErrors& errors, const Calls& calls) {
    if (setjmp(errors.exit) != 0) {
        return false;
    }
    calls();
    return true;
}
