// Input that is not a regular file (standard input, a pipe, a device) read into memory, as
// much of it as the run may use and no more: a stream can be endless (/dev/zero) or grow
// without bound, and libvips would read it for ever. Before any more is read, its first bytes
// must be the start of a file that libvips recognises, so zeros or noise are refused at once.
#pragma once

#include <vips/vips8>

#include <cstdint>
#include <string>

struct StreamInput {
    vips::VSource source;  // the bytes read, owned by the source
    const uint8_t* data;   // the same bytes, as long as the source lives
    uint64_t bytes = 0;
};

// Reads the stream on descriptor to its end; throws Failure when its start is no image file
// or when it holds more than what memoryLimit leaves beside what the process holds already.
StreamInput readStream(int descriptor, const std::string& name, uint64_t memoryLimit);

// True when the first bytes of a regular file cannot start any image: all of them zero.
bool startsWithNothing(int descriptor);
