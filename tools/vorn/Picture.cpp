/*
 * Throws PictureError for a picture with a zero side or one beyond largestSide, naming the longer
 * side.
 */
#include "Picture.h"

void checkPictureSize(uint64_t width, uint64_t height) {
    if (width == 0 || height == 0) {
        throw PictureError("the image is empty");
    }
    if (width > largestSide || height > largestSide) {
        throw PictureError("a side of " + std::to_string(width > height ? width : height) +
                           " px is more than the host's limit of 32767 px");
    }
}
