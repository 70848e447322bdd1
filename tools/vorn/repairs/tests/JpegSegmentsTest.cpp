// The walk over a JPEG's head: every segment before the first scan, fill bytes passed over,
// and the start of the coded data; a head that does not parse, an end before any scan, or a
// walk stopped by its caller gives no coded data, and no read goes past the bytes there are.
#include <gtest/gtest.h>

#include <string>

#include "repairs/JpegSegments.h"
#include "repairs/StoredForm.h"

namespace {

// A segment: its marker, then its length (contents and the two length bytes) and contents.
std::string segment(uint8_t marker, const std::string& contents) {
    size_t length = contents.size() + 2;
    return std::string{'\xff', char(marker), char(length >> 8), char(length & 0xff)} + contents;
}

const std::string start = "\xff\xd8";

ReadAt bytesOf(const std::string& bytes) {
    return readAtMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(JpegSegments, EverySegmentBeforeTheFirstScanAndWhereItsDataStarts) {
    const std::string head = start + segment(0xe0, "JFIF") + "\xff\xff" + segment(0xdb, "tables") +
                             segment(0xc0, "frame");
    const struct {
        const char* label;
        std::string bytes;
        std::string markers;  // each segment's marker visited, as letters
        uint64_t data;        // where the coded data starts; 0 for none
    } cases[] = {
        {"a head, a fill byte and a scan", head + segment(0xda, "scan") + "\x12\x34",
         "\xe0\xdb\xc0", head.size() + 8},
        {"an end before any scan", head + "\xff\xd9", "\xe0\xdb\xc0", 0},
        {"cut inside a segment's length", head + "\xff\xda\x00", "\xe0\xdb\xc0", 0},
        {"a length below two", start + std::string("\xff\xe1\x00\x01", 4) + segment(0xda, "s"), "",
         0},
        {"a segment longer than the file", start + segment(0xe0, "JFIF").substr(0, 6), "", 0},
        {"no marker where one must be", start + segment(0xe0, "a") + "x" + segment(0xda, "s"),
         "\xe0", 0},
        {"nothing after the start", start, "", 0},
    };
    for (const auto& c : cases) {
        ReadAt readAt = bytesOf(c.bytes);
        std::string visited;
        uint64_t data = walkJpegSegments(readAt, [&](const JpegSegment& found) {
            EXPECT_LE(found.contents + found.length, c.bytes.size()) << c.label;
            visited += char(found.marker);
            return true;
        });
        EXPECT_EQ(visited, c.markers) << c.label;
        EXPECT_EQ(data, c.data) << c.label;
    }
}

TEST(JpegSegments, AWalkStoppedByItsCallerGivesNoData) {
    std::string bytes = start + segment(0xe0, "JFIF") + segment(0xc0, "frame") + segment(0xda, "s");
    ReadAt readAt = bytesOf(bytes);
    int visits = 0;
    EXPECT_EQ(walkJpegSegments(readAt, [&](const JpegSegment&) { return ++visits < 1; }), 0u);
    EXPECT_EQ(visits, 1);
}

}  // namespace
