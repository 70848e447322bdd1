// The lossless path's writing: the input's blocks, read once (JpegCoefficients.h), written moved
// as a JPEG file by libjpeg's jpeg_write_coefficients, with the frame, tables and Huffman coding
// jpegtran gives the same move, so the bytes are jpegtran's. The blocks are moved row by row as
// the encoder asks for them, never as a whole second picture. This code shares nothing with
// the check that follows (CoefficientCheck.h), which must catch any block it puts wrong. It does
// not run the filter module and decodes no pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "lossless/JpegCoefficients.h"
#include "lossless/LosslessMove.h"

struct MovedJpegWriting {
    bool progressive = false;
    size_t sizeGuess = 0;  // the room first made for the file: the input's size
    // Puts the first block's first horizontal frequency one off, as a fault in the move would:
    // the test hook mis-move, to show that the check finds it.
    bool putsOneCoefficientWrong = false;
};

// The file: start-of-image, exactly these markers in this order, then the moved picture. The
// move must be exact on the input's MCUs (LosslessPlan.h). Throws JpegFault.
std::vector<uint8_t> movedJpeg(const JpegCoefficients& input, const LosslessMove& move,
                               const std::vector<JpegMarker>& markers,
                               const MovedJpegWriting& writing);
