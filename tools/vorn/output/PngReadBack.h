// The read-back check of a small PNG that vorn wrote, through libpng itself, read from the
// output's descriptor once the writer is done: its header must give the picture's size,
// channels and depth, every chunk's CRC must hold (an ancillary chunk's too, which libpng would
// otherwise drop with a warning), the image data must inflate whole with its checksum, up to
// IEND, and every sample must be the one written. For a picture this small, libvips's loader
// on a thread of its own cost more than the whole encode; a large one is read back while it is
// written (ReadBack.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The samples handed to the writer, row after row in memory; 16-bit ones in the host's order.
struct WrittenSamples {
    const uint8_t* firstRow;
    size_t rowStride;  // bytes from one row's start to the next's
    int32_t width, height, channels, bytesPerSample;
};

// What the PNG file open as descriptor holds that the samples do not, in words; none when it
// holds them exactly. A palette is read as the colours (and alpha) of its entries.
std::optional<std::string> pngProblem(int descriptor, const WrittenSamples& written);
