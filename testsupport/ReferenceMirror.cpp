/*
 * Copies the source, clips the filter rectangle to the image and rewrites the pixels inside it,
 * plane by plane, from their mirrored positions in the untouched source.
 */
#include "ReferenceMirror.h"

#include <algorithm>

namespace testsupport {

hostemu::Image referenceMirror(const hostemu::Image& source, const Rect& filter,
                               int32_t direction) {
    hostemu::Image expected = source;
    bool flipsX = direction == 1 || direction == 3;
    bool flipsY = direction == 2 || direction == 3;
    int32_t top = std::max<int32_t>(filter.top, 0);
    int32_t left = std::max<int32_t>(filter.left, 0);
    int32_t bottom = std::min<int32_t>(filter.bottom, source.height());
    int32_t right = std::min<int32_t>(filter.right, source.width());
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = left; x < right; ++x) {
            // The axis comes from the unclipped rectangle: with left 100 and right 500, x = 100
            // reads 499 and x = 499 reads 100.
            int32_t fromX = flipsX ? filter.left + filter.right - 1 - x : x;
            int32_t fromY = flipsY ? filter.top + filter.bottom - 1 - y : y;
            for (int32_t plane = 0; plane < source.planes(); ++plane) {
                expected.setSample(x, y, plane, source.sample(fromX, fromY, plane));
            }
        }
    }
    return expected;
}

}  // namespace testsupport
