// What decoding a file needs beyond its picture, where the file's header says it: a progressive
// JPEG's coefficients (libjpeg keeps every block of the image until the last scan) and an
// animated WebP's canvases. Also whether a JPEG declares more blocks than its bytes can hold
// (a PNM's samples are counted whole by Completeness).
// The bytes come from outside: every read is bounds-checked, and only headers are read.
#pragma once

#include <cstdint>

#include "repairs/StoredForm.h"

struct DecodingCost {
    uint64_t workingBytes = 0;             // the decoder's own buffers
    bool declaresMoreThanItHolds = false;  // refused before any decoding
};

// fileBytes is the whole file's size.
DecodingCost decodingCostOf(const ReadAt& readAt, uint64_t fileBytes);
