// The plug-in's own shared types: the mirror direction and the parameter block that stores it
// between calls in a buffer the host keeps.
#pragma once

#include <cstdint>

// Which way to mirror. Any value other than these three is invalid.
typedef int32_t Direction;

enum : Direction {
    directionHorizontal = 1,  // left-right
    directionVertical = 2,    // top-bottom
    directionBoth = 3,        // both at once: a half turn
};

// The 4-byte block the host holds for us; its identifier lives in the record's parameters.
// 0 means the user has not chosen a direction (or cancelled the dialog).
struct ParameterBlock {
    Direction direction;
};

static_assert(sizeof(ParameterBlock) == 4, "ParameterBlock");

inline bool isValidDirection(Direction direction) {
    return direction == directionHorizontal || direction == directionVertical ||
           direction == directionBoth;
}
