// Whether a JPEG's entropy-coded data decodes whole, without a single warning, through
// libjpeg-turbo itself. libvips 8.14's JPEG loader passes over libjpeg's warnings at every
// fail_on level, so a file whose coded data is damaged ("Corrupt JPEG data: 45 extraneous bytes
// before marker 0xd9") decodes as a picture with a band of noise, and one cut short with its end
// marker put back decodes with its last rows gray: both are refused as input, and caught in what
// vorn writes. The file is decoded at an eighth of its size, which decodes all of the coded data
// but skips the full inverse transform and the colour conversion: measured on a 4000x3000 file at
// quality 90, 12 ms against 37 ms for a whole decode. The bytes come from the caller's function,
// which may wait for a writer, so a file can be checked while it is written.
// Unneeded once `vips copy 'damaged.jpg[fail_on=warning]' x.v` fails for every file that djpeg
// calls corrupt.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Fills buffer with up to length bytes of the file from where the last read ended: the count, 0
// at its end, -1 when it cannot be read.
using ReadMore = std::function<int64_t(void* buffer, int64_t length)>;

// The size and channels the JPEG's header gives.
struct JpegGeometry {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
};

// libjpeg's words for what is wrong with the file's coded data; none when all of it decodes
// without a warning, geometry then filled from its header.
std::optional<std::string> jpegCodedDataProblem(const ReadMore& read, JpegGeometry* geometry);
