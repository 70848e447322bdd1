// The XMP packet's orientation made upright: both ways a packet writes it, the spacing and
// quotes XML allows, what must be left alone, and long runs that a backtracking matcher
// recurses on (one frame per character) until the stack runs out.
#include "input/XmpOrientation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What must change is the whole text between the quotes or tags, not the digit alone: ' 8 '
// becomes '1', while the spaces around the equals sign stay. A packet whose value is not a number,
// or is never closed, must come back exactly as it was.
TEST(XmpOrientationTest, TheValueBecomesOneAndNothingElseChanges) {
    const struct {
        const char* name;
        std::string packet;
        std::string expected;
    } cases[] = {
        {"attribute", "<rdf:Description tiff:Orientation=\"6\" dc:x=\"6\"/>",
         "<rdf:Description tiff:Orientation=\"1\" dc:x=\"6\"/>"},
        {"attribute, single quotes and spaces", "a tiff:Orientation = ' 8 ' b",
         "a tiff:Orientation = '1' b"},
        {"element", "<tiff:Orientation>3</tiff:Orientation>",
         "<tiff:Orientation>1</tiff:Orientation>"},
        {"element with line breaks", "<tiff:Orientation>\n  5\r\n</tiff:Orientation>",
         "<tiff:Orientation>1</tiff:Orientation>"},
        {"both in one packet", "tiff:Orientation='7'<tiff:Orientation>7</tiff:Orientation>",
         "tiff:Orientation='1'<tiff:Orientation>1</tiff:Orientation>"},
        {"not a number", "tiff:Orientation=\"six\"", "tiff:Orientation=\"six\""},
        {"no closing quote", "tiff:Orientation=\"6", "tiff:Orientation=\"6"},
        {"element not closed", "<tiff:Orientation>6<x/>", "<tiff:Orientation>6<x/>"},
        {"other property", "exif:Orientation=\"6\"", "exif:Orientation=\"6\""},
        {"name at the very end", "x tiff:Orientation", "x tiff:Orientation"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        // EXPECT_EQ does not end the test, so the cases after a failing one still run, and the
        // name tells which one failed.
        EXPECT_EQ(withUprightXmpOrientation(c.packet), c.expected) << c.name;
    }
}

TEST(XmpOrientationTest, LongRunsOfSpacesOrDigitsAreScannedNotRecursedOn) {
    // 1 << 20 is 1,048,576 characters: at even 100 bytes a frame, one frame for each would take
    // about 100 MB of stack.
    const std::string run(1 << 20, ' ');
    // No integer type holds a number this long, yet its case expects a 1, so the value must not be
    // refused for its size.
    const std::string digits(1 << 20, '7');
    // The unclosed value must be scanned to its end and still come back unchanged.
    const struct {
        const char* name;
        std::string packet;
        std::string expected;
    } cases[] = {
        {"spaces in an element", "<tiff:Orientation>" + run + "6" + run + "</tiff:Orientation>",
         "<tiff:Orientation>1</tiff:Orientation>"},
        {"digits in an attribute", "tiff:Orientation=\"" + digits + "\"", "tiff:Orientation=\"1\""},
        {"spaces before an unclosed value", "tiff:Orientation=\"" + run + "6" + run,
         "tiff:Orientation=\"" + run + "6" + run},
        {"spaces before the equals sign", "tiff:Orientation" + run + "=\"2\"",
         "tiff:Orientation" + run + "=\"1\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withUprightXmpOrientation(c.packet), c.expected) << c.name;
    }
}

}  // namespace
