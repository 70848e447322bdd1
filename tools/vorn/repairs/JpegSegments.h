// The marker segments at the head of a JPEG, from its start-of-image marker to its first scan,
// for the header facts vorn reads itself (the frame, the quantisation tables, the JFIF header)
// and for where the coded data starts. The bytes come from outside: every read is
// bounds-checked, fill bytes are passed over, and the walk ends at the first segment that does
// not parse or runs past the end of the file, at the end-of-image marker, or after
// mostJpegSegments segments.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "repairs/ReadAt.h"

struct JpegSegment {
    uint8_t marker;     // the byte after 0xFF: 0xC0 a frame, 0xDB quantisation tables, ...
    uint64_t contents;  // where its contents start, past the marker and its length
    uint64_t length;    // the contents' length
};

constexpr int mostJpegSegments = 65536;

// The first frame header's segment, the first whose marker starts a frame; none where the walk
// ends before one.
std::optional<JpegSegment> firstFrameSegment(const ReadAt& readAt);

// Calls visit with each segment before the first scan, in order, until visit returns false.
// Returns where the first scan's coded data starts, past the scan's header; 0 when the walk
// ends before it.
uint64_t walkJpegSegments(const ReadAt& readAt,
                          const std::function<bool(const JpegSegment&)>& visit);
