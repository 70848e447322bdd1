// Reads back, from the buffers of a recorded tile, where the kernel took each output row from:
// the place in the input buffer and the pixel order that reproduce the row byte for byte.
// The pictures of the kernels are drawn from this, not from what the kernels are meant to do.
#pragma once

#include "RecordedRun.h"

namespace explain {

struct RowSource {
    int32 firstByte;  // offset in the input buffer of the lowest-addressed pixel read
    bool reversed;    // output pixel j came from input pixel (width - 1 - j) of that run
};

// Throws ExplainError unless exactly one run of pixels in the input explains the row.
RowSource rowSource(const LentTile& tile, int32 outputRow);

// Offset in the input buffer of the pixel that output pixel `pixel` of the row came from.
int32 sourceByteOf(const LentTile& tile, const RowSource& source, int32 pixel);

}  // namespace explain
