#include "repairs/JpegSegments.h"

namespace {

constexpr uint8_t startOfScan = 0xda;
constexpr uint8_t endOfImage = 0xd9;

// A start-of-frame marker: C0 to CF but for C4 (Huffman tables), C8 (reserved) and CC
// (arithmetic conditioning).
bool isStartOfFrame(uint8_t marker) {
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

}  // namespace

uint64_t walkJpegSegments(const ReadAt& readAt,
                          const std::function<bool(const JpegSegment&)>& visit) {
    uint64_t at = 2;  // past the start-of-image marker
    for (int count = 0; count < mostJpegSegments; ++count) {
        uint8_t head[4];
        if (readAt(at, head, 4) != 4 || head[0] != 0xff) {
            return 0;
        }
        if (head[1] == 0xff) {  // a fill byte before the marker
            at += 1;
            continue;
        }
        uint64_t length = uint64_t(head[2]) << 8 | head[3];
        if (head[1] == endOfImage || length < 2) {
            return 0;
        }
        JpegSegment segment{head[1], at + 4, length - 2};
        uint8_t last;
        if (segment.length > 0 && readAt(segment.contents + segment.length - 1, &last, 1) != 1) {
            return 0;  // it runs past the end of the file
        }
        if (segment.marker == startOfScan) {
            return segment.contents + segment.length;
        }
        if (!visit(segment)) {
            return 0;
        }
        at = segment.contents + segment.length;
    }
    return 0;
}

std::optional<JpegSegment> firstFrameSegment(const ReadAt& readAt) {
    std::optional<JpegSegment> frame;
    walkJpegSegments(readAt, [&](const JpegSegment& segment) {
        if (isStartOfFrame(segment.marker)) {
            frame = segment;
        }
        return !frame;
    });
    return frame;
}
