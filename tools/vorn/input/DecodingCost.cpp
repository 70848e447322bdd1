#include "input/DecodingCost.h"

#include <algorithm>
#include <cstring>

#include "repairs/JpegSegments.h"

namespace {

constexpr uint64_t coefficientBytesPerBlock = 64 * 2;
constexpr uint64_t canvasBytesPerPixel = 4;
// libvips's WebP loader composes each frame on a canvas of its own and keeps the one before.
constexpr uint64_t animationCanvases = 3;

uint64_t bigEndian16(const uint8_t* at) { return uint64_t(at[0]) << 8 | at[1]; }
uint64_t littleEndian24(const uint8_t* at) {
    return uint64_t(at[0]) | uint64_t(at[1]) << 8 | uint64_t(at[2]) << 16;
}

uint64_t ceilDivide(uint64_t value, uint64_t by) { return (value + by - 1) / by; }

struct JpegFrame {
    bool found = false;
    bool progressive = false;
    bool arithmetic = false;
    uint64_t blocks = 0;  // 8x8 blocks over every component
};

// The frame header's numbers; false when it is cut short or makes no sense.
bool readFrame(const ReadAt& readAt, uint64_t at, uint8_t marker, JpegFrame* frame) {
    uint8_t header[6 + 3 * 255];
    size_t got = readAt(at, header, sizeof header);
    if (got < 6) {
        return false;
    }
    uint64_t height = bigEndian16(header + 1), width = bigEndian16(header + 3);
    size_t components = header[5];
    if (components == 0 || got < 6 + 3 * components) {
        return false;
    }
    uint64_t widest = 1, tallest = 1;
    for (size_t c = 0; c < components; ++c) {
        uint8_t sampling = header[6 + 3 * c + 1];
        widest = std::max<uint64_t>(widest, sampling >> 4);
        tallest = std::max<uint64_t>(tallest, sampling & 15);
    }
    for (size_t c = 0; c < components; ++c) {
        uint8_t sampling = header[6 + 3 * c + 1];
        uint64_t across = ceilDivide(width * std::max(1, sampling >> 4), widest * 8);
        uint64_t down = ceilDivide(height * std::max(1, sampling & 15), tallest * 8);
        frame->blocks += across * down;
    }
    frame->found = true;
    frame->progressive = marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
    frame->arithmetic = marker >= 0xc9;
    return true;
}

// The frame header, the first of the segments that start a frame.
JpegFrame jpegFrameOf(const ReadAt& readAt) {
    JpegFrame frame;
    if (std::optional<JpegSegment> segment = firstFrameSegment(readAt)) {
        readFrame(readAt, segment->contents, segment->marker, &frame);
    }
    return frame;
}

// An animated WebP's canvas, from its VP8X chunk: pixels, or 0 when it is not animated.
uint64_t animatedWebpCanvas(const ReadAt& readAt) {
    uint8_t head[30];
    if (readAt(0, head, sizeof head) != sizeof head || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WEBPVP8X", 8) != 0 || (head[20] & 0x02) == 0) {
        return 0;
    }
    return (littleEndian24(head + 24) + 1) * (littleEndian24(head + 27) + 1);
}

}  // namespace

DecodingCost decodingCostOf(const ReadAt& readAt, uint64_t fileBytes) {
    DecodingCost cost;
    uint8_t start[3];
    if (readAt(0, start, 3) == 3 && std::memcmp(start, "\xff\xd8\xff", 3) == 0) {
        JpegFrame frame = jpegFrameOf(readAt);
        if (frame.progressive) {
            cost.workingBytes = frame.blocks * coefficientBytesPerBlock;
        }
        // Huffman coding spends at least one bit on every block's DC coefficient.
        cost.declaresMoreThanItHolds =
            frame.found && !frame.arithmetic && fileBytes < frame.blocks / 8;
        return cost;
    }
    cost.workingBytes = animatedWebpCanvas(readAt) * canvasBytesPerPixel * animationCanvases;
    return cost;
}
