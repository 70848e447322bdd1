#include "lossless/LosslessMove.h"

namespace {

// What each EXIF orientation asks of the stored picture to show it upright.
constexpr LosslessMove uprightMoves[9] = {
    {},                    // no tag
    {},                    // 1: upright already
    {false, true, false},  // 2: mirrored left-right
    {false, true, true},   // 3: a half turn
    {false, false, true},  // 4: mirrored top-bottom
    {true, false, false},  // 5: transposed
    {true, true, false},   // 6: a quarter turn clockwise
    {true, true, true},    // 7: transposed the other way (transverse)
    {true, false, true},   // 8: a quarter turn anticlockwise
};

}  // namespace

LosslessMove followedBy(const LosslessMove& first, const LosslessMove& next) {
    // A transposition after a flip flips the other axis: swap first's flags where next swaps.
    bool firstAcross = next.transposes ? first.flipsDown : first.flipsAcross;
    bool firstDown = next.transposes ? first.flipsAcross : first.flipsDown;
    return LosslessMove{first.transposes != next.transposes, firstAcross != next.flipsAcross,
                        firstDown != next.flipsDown};
}

LosslessMove moveFor(int orientation, int direction) {
    LosslessMove upright =
        orientation >= 1 && orientation <= 8 ? uprightMoves[orientation] : LosslessMove{};
    LosslessMove mirror{false, direction == 1 || direction == 3, direction == 2 || direction == 3};
    return followedBy(upright, mirror);
}

BlockPlace sourceOf(const LosslessMove& move, BlockPlace moved, uint32_t width, uint32_t height) {
    uint32_t column = move.flipsAcross ? width - 1 - moved.column : moved.column;
    uint32_t row = move.flipsDown ? height - 1 - moved.row : moved.row;
    return move.transposes ? BlockPlace{row, column} : BlockPlace{column, row};
}

CoefficientSources coefficientSourcesFor(const LosslessMove& move) {
    CoefficientSources sources = {};
    for (int vertical = 0; vertical < 8; ++vertical) {
        for (int horizontal = 0; horizontal < 8; ++horizontal) {
            int at = vertical * 8 + horizontal;
            sources.from[at] = uint8_t(move.transposes ? horizontal * 8 + vertical : at);
            // DCT basis functions of odd frequency change sign when their axis is reversed.
            sources.negated[at] =
                (move.flipsAcross && horizontal % 2 == 1) != (move.flipsDown && vertical % 2 == 1);
        }
    }
    return sources;
}
