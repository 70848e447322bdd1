// One row of a tile copied with its pixels in reverse order; the samples inside each pixel
// keep their order. Reads exactly width x planes samples from source and writes as many to
// destination; the two never overlap.
#pragma once

#include <cstdint>

void mirrorRow(const uint8_t* source, uint8_t* destination, int32_t width, int32_t planes);
void mirrorRow(const uint16_t* source, uint16_t* destination, int32_t width, int32_t planes);
