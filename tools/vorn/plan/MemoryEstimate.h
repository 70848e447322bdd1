// The memory a whole run needs, checked before any pixel is decoded: what the process holds
// already (a stream read into memory among it), the picture and the host's copy of it for the
// output, the decoder's buffers the header tells of (see DecodingCost), and the working memory of
// libvips's reader and writer for the format, per page, as measured with libvips 8.14 and
// the codecs it calls (decoding a WebP or HEIF image whole, encoding JPEG XL or AVIF).
#pragma once

#include <cstdint>
#include <string>

#include "input/OpenedImage.h"

// The bytes the run needs; writerName is the output's format as ImageWriting names it ("PNG",
// "JPEG 2000"), or "" when it is not known yet.
uint64_t memoryNeeded(const OpenedImage& opened, const std::string& writerName);

// The least any run needs: what the process holds and libvips's own allowance; for a file
// whose header cannot be read ahead.
uint64_t leastMemoryOfARun();

// Throws Failure when the run would need more than limit bytes, or, under ulimit -v, more address
// space than is left with one libvips thread; gives libvips as many threads as it leaves room for
// (AddressSpace.h).
void checkMemory(const OpenedImage& opened, const std::string& writerName, uint64_t limit);
