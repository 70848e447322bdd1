/*
 * Finds the orientation in a JPEG's saved markers and rewrites the EXIF and XMP ones to suit the
 * moved picture. Each function works on a copy or only reads, so the input's markers stay as they
 * were for later comparison. Number and order of the markers never change, only the data inside
 * some of them.
 */
#include "lossless/JpegMarkers.h"

#include <cstring>

#include "input/ExifOrientation.h"
#include "input/XmpOrientation.h"
#include "output/MovedExif.h"

namespace {

constexpr int app1 = 0xe1;
const char xmpNamespace[] = "http://ns.adobe.com/xap/1.0/";  // and a zero byte

// The size is tested first, so the comparison stays inside the data. sizeof counts the closing
// zero byte, so a longer name with the same beginning does not match.
bool isXmpSegment(const JpegMarker& marker) {
    return marker.code == app1 && marker.data.size() >= sizeof xmpNamespace &&
           std::memcmp(marker.data.data(), xmpNamespace, sizeof xmpNamespace) == 0;
}

}  // namespace

int orientationOf(const std::vector<JpegMarker>& markers) {
    for (const JpegMarker& marker : markers) {
        if (marker.code == app1 && isExifSegment(marker.data)) {
            return exifOrientation(marker.data);
        }
    }
    return 1;
}

std::vector<JpegMarker> markedUpright(const std::vector<JpegMarker>& markers, int orientation) {
    std::vector<JpegMarker> upright = markers;
    if (orientation == 1) {
        return upright;
    }
    bool exifSeen = false;
    for (JpegMarker& marker : upright) {
        // orientationOf heeds only the first EXIF block, so only that one is marked upright.
        if (marker.code == app1 && isExifSegment(marker.data) && !exifSeen) {
            exifSeen = true;
            // When no rewritten block comes back, the data is kept as it was.
            marker.data = withUprightExifOrientation(marker.data).value_or(marker.data);
        } else if (isXmpSegment(marker)) {
            // Only digits change, to a single "1": the packet never grows past its segment.
            std::string packet = marker.data.substr(sizeof xmpNamespace);
            marker.data.resize(sizeof xmpNamespace);
            marker.data += withUprightXmpOrientation(packet);
        }
    }
    return upright;
}

std::vector<JpegMarker> describingMove(const std::vector<JpegMarker>& markers,
                                       const LosslessMove& move) {
    std::vector<JpegMarker> described = markers;
    for (JpegMarker& marker : described) {
        if (marker.code == app1 && isExifSegment(marker.data)) {
            marker.data = withMovedThumbnail(marker.data, move);
            // Only a transposition exchanges width and height: 640 by 480 becomes 480 by 640,
            // while flips leave both alone. The swap works on the block that already holds the
            // moved thumbnail.
            if (move.transposes) {
                marker.data = withSwappedDimensions(marker.data);
            }
            break;
        }
    }
    return described;
}
