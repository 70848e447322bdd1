// How vorn's own readers of stored bytes (StoredForm.h, Completeness.h, PngChunks.h) read a
// file or a stream held in memory: by offset, never past what there is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Reads up to size bytes at offset into the buffer and returns how many it read.
using ReadAt = std::function<size_t(uint64_t offset, uint8_t* into, size_t size)>;
