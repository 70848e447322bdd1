// The EXIF orientation as a JPEG's APP1 segment holds it, read and set upright: both byte
// orders, the tag anywhere in the first directory, and segments that hold no tag, a tag of
// another type, a directory past the end or cut short, which must give 1 and stay unchanged.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "input/ExifOrientation.h"

namespace {

std::string number(uint32_t value, int bytes, bool bigEndian) {
    std::string text;
    for (int i = 0; i < bytes; ++i) {
        int shift = 8 * (bigEndian ? bytes - 1 - i : i);
        text += char((value >> shift) & 0xff);
    }
    return text;
}

// An APP1 segment: "Exif", two zeros, a TIFF header and a first directory of a description
// entry and, unless the type is 0, an orientation entry of that type and value.
std::string exifSegment(bool bigEndian, int orientationType, uint32_t orientation,
                        uint32_t entries = 0) {
    std::string tiff = bigEndian ? std::string("MM\0*", 4) : std::string("II*\0", 4);
    tiff += number(8, 4, bigEndian);
    tiff += number(entries ? entries : orientationType ? 2 : 1, 2, bigEndian);
    tiff += number(0x010e, 2, bigEndian) + number(2, 2, bigEndian) + number(4, 4, bigEndian) +
            std::string("abc\0", 4);
    if (orientationType != 0) {
        tiff += number(0x0112, 2, bigEndian) + number(uint32_t(orientationType), 2, bigEndian) +
                number(1, 4, bigEndian) +
                number(orientation, orientationType == 3 ? 2 : 4, bigEndian) +
                std::string(orientationType == 3 ? 2 : 0, '\0');
    }
    return std::string("Exif\0\0", 6) + tiff + number(0, 4, bigEndian);
}

TEST(ExifOrientation, IsReadAndSetUprightInEitherByteOrder) {
    for (bool bigEndian : {true, false}) {
        for (uint32_t orientation = 1; orientation <= 8; ++orientation) {
            std::string segment = exifSegment(bigEndian, 3, orientation);
            EXPECT_EQ(exifOrientation(segment), int(orientation)) << bigEndian;
            std::optional<std::string> upright = withUprightExifOrientation(segment);
            ASSERT_TRUE(upright.has_value());
            EXPECT_EQ(*upright, exifSegment(bigEndian, 3, 1)) << "only the value changes";
        }
    }
}

TEST(ExifOrientation, SegmentsWithoutAUsableTagGiveUpright) {
    const std::string whole = exifSegment(true, 3, 6);
    const struct {
        const char* label;
        std::string segment;
        bool tagFound;  // set upright all the same, as it is there
    } cases[] = {
        {"no orientation entry", exifSegment(true, 0, 0), false},
        {"an orientation of 9", exifSegment(false, 3, 9), true},
        {"an orientation of 0", exifSegment(true, 3, 0), true},
        {"an orientation stored as LONG", exifSegment(true, 4, 6), false},
        {"a directory of 65535 entries", exifSegment(true, 0, 0, 65535), false},
        {"cut inside the orientation entry", whole.substr(0, whole.size() - 9), false},
        {"cut in the TIFF header", whole.substr(0, 9), false},
        {"a directory past the end", whole.substr(0, 10) + number(4000, 4, true), false},
        {"not EXIF", "http://ns.adobe.com/xap/1.0/" + whole, false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exifOrientation(c.segment), 1) << c.label;
        EXPECT_EQ(withUprightExifOrientation(c.segment).has_value(), c.tagFound) << c.label;
    }
}

}  // namespace
