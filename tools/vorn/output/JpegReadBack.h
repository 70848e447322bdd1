// The read-back check of a JPEG that vorn wrote, through libjpeg-turbo itself: its header must
// give the picture's size and channels, and every entropy-coded segment must decode without a
// single warning. It is decoded at an eighth of its size, which decodes all of the coded data
// but skips the full inverse transform and the colour conversion: measured on a 4000x3000 file at
// quality 90, 12 ms against 37 ms for a whole decode. It is also the stronger check: libvips 8.14
// takes a JPEG cut short with its end marker put back as whole when it decodes it with fail_on
// errors, and one with damaged entropy-coded data at every fail_on level, where libjpeg warns.
// The bytes are the file's as written, read through the caller's function, which may wait for
// the writer: the check runs while the file is written.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Fills buffer with up to length bytes of the file from where the last read ended: the count, 0
// at its end, -1 when it cannot be read.
using ReadMore = std::function<int64_t(void* buffer, int64_t length)>;

// What the file holds that a JPEG of width x height with channels channels would not, in
// words; none when it holds that, whole.
std::optional<std::string> jpegProblem(const ReadMore& read, int32_t width, int32_t height,
                                       int32_t channels);
