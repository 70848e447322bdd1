// The markers a JPEG carries besides its image data (APP0 to APP15 and COM: JFIF, EXIF, XMP, the
// ICC profile, IPTC, Adobe's, comments), what they become on the lossless path (the same, in the
// same order, byte for byte, except that an orientation turned upright is marked upright and the
// EXIF block describes the moved picture: its dimensions and thumbnail, ../output/MovedExif.h). The
// lossless path does not run the filter module: it moves blocks, and these markers are all of the
// file it changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lossless/LosslessMove.h"

struct JpegMarker {
    int code;          // 0xe0 to 0xef (APP0 to APP15) or 0xfe (COM)
    std::string data;  // what follows the segment's length
    bool operator==(const JpegMarker& other) const {
        return code == other.code && data == other.data;
    }
};

// The EXIF orientation the markers give: the first EXIF block's, 1 when there is none.
int orientationOf(const std::vector<JpegMarker>& markers);

// The markers of a picture whose orientation has been applied: the first EXIF block's tag and
// every XMP packet's tiff:Orientation set to 1. Unchanged for an orientation of 1, as the
// filter's path leaves them.
std::vector<JpegMarker> markedUpright(const std::vector<JpegMarker>& markers, int orientation);

// The markers of the picture that move makes of the stored one: the first EXIF block's pixel
// dimensions swapped by a transposition and its thumbnail moved alike, in place.
std::vector<JpegMarker> describingMove(const std::vector<JpegMarker>& markers,
                                       const LosslessMove& move);
