#include "lossless/JpegMarkers.h"

#include <cstring>

#include "input/ExifOrientation.h"
#include "input/XmpOrientation.h"

namespace {

constexpr int app1 = 0xe1;
const char xmpNamespace[] = "http://ns.adobe.com/xap/1.0/";  // and a zero byte

bool isMarkerSegment(int code) { return (code >= 0xe0 && code <= 0xef) || code == 0xfe; }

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
        if (marker.code == app1 && isExifSegment(marker.data) && !exifSeen) {
            exifSeen = true;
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

std::optional<std::vector<uint8_t>> withMarkers(const uint8_t* jpeg, size_t size,
                                                const std::vector<JpegMarker>& markers) {
    if (size < 2 || jpeg[0] != 0xff || jpeg[1] != 0xd8) {
        return std::nullopt;
    }
    size_t rest = 2;
    while (rest + 4 <= size && jpeg[rest] == 0xff && isMarkerSegment(jpeg[rest + 1])) {
        rest += 2 + (size_t(jpeg[rest + 2]) << 8 | jpeg[rest + 3]);
    }
    if (rest + 2 > size || jpeg[rest] != 0xff) {
        return std::nullopt;
    }
    std::vector<uint8_t> file(jpeg, jpeg + 2);
    for (const JpegMarker& marker : markers) {
        size_t length = marker.data.size() + 2;
        if (length > 0xffff) {
            return std::nullopt;  // no segment holds it
        }
        file.insert(file.end(),
                    {0xff, uint8_t(marker.code), uint8_t(length >> 8), uint8_t(length)});
        file.insert(file.end(), marker.data.begin(), marker.data.end());
    }
    file.insert(file.end(), jpeg + rest, jpeg + size);
    return file;
}
