// The eight lossless moves of a JPEG's 8x8 blocks (none, the two flips, the half turn, the
// quarter turns and the two transpositions): the one that a picture's orientation tag and the
// mirror asked for make together, and where each block and coefficient lands, which the check
// of the output follows. The lossless path moves
// quantised coefficients only: it does not run the filter module and decodes no pixel.
#pragma once

#include <cstdint>

// Rows and columns swapped first (a transposition), then the result reversed left-right and
// top-bottom as the flags say: every one of the eight moves is one such triple.
struct LosslessMove {
    bool transposes = false;
    bool flipsAcross = false;
    bool flipsDown = false;

    bool operator==(const LosslessMove& other) const {
        return transposes == other.transposes && flipsAcross == other.flipsAcross &&
               flipsDown == other.flipsDown;
    }
    // True when the stored picture's columns, or rows, come out in reverse order: the stored
    // width, or height, must then be a whole number of MCUs for the move to be exact.
    bool reversesColumns() const { return transposes ? flipsDown : flipsAcross; }
    bool reversesRows() const { return transposes ? flipsAcross : flipsDown; }
};

// The move that first turns a picture stored with this EXIF orientation (1 to 8) upright, as
// a viewer shows it, and then mirrors it: direction 1 left-right, 2 top-bottom, 3 both.
LosslessMove moveFor(int orientation, int direction);

// The move first, then next.
LosslessMove followedBy(const LosslessMove& first, const LosslessMove& next);

// Where a block of the moved picture comes from, in blocks: the block at (column, row) of a
// component `width` by `height` blocks wide after the move.
struct BlockPlace {
    uint32_t column, row;
};
BlockPlace sourceOf(const LosslessMove& move, BlockPlace moved, uint32_t width, uint32_t height);

// How each of a moved block's 64 coefficients (in libjpeg's order: row by row of the vertical
// frequency, then the horizontal one) comes from the block it was moved from: from the
// coefficient `from`, negated where `negated` says (an odd frequency along a reversed axis).
struct CoefficientSources {
    uint8_t from[64];
    bool negated[64];
};
CoefficientSources coefficientSourcesFor(const LosslessMove& move);
