// The report's lines for names of any bytes a file name can hold: JSON escapes where JSON needs
// them, U+FFFD for bytes that are no UTF-8 with the exact bytes in base64 beside, and every line
// read back by an independent JSON parser (Python's) to the very bytes of the name.
#include "batch/Report.h"

#include <string>
#include <vector>

#include "testing/TestFiles.h"

namespace {

// Both tests below walk this table, so a new row is checked for its escaped text and for its way
// back through Python. A row's json holds the surrounding quotes as well, and each replaced byte
// there is one U+FFFD, written as the three bytes ef bf bd: the two bytes of the overlong slash
// give two of them.
const struct {
    const char* label;
    std::string name;
    const char* json;  // jsonString(name)
} names[] = {
    {"plain", "photos/a.png", R"("photos/a.png")"},
    {"quotes and a backslash", "it's \"q\"\\x.png", R"("it's \"q\"\\x.png")"},
    {"newline, tab, carriage return", "a\nb\tc\r.png", R"("a\nb\tc\r.png")"},
    {"other control bytes and DEL", "\x01\x1f\x7f.png", R"("\u0001\u001f\u007f.png")"},
    {"a leading dash", "-x.png", R"("-x.png")"},
    {"Cyrillic", "\xd0\xbf\xd0\xb5.png", "\"\xd0\xbf\xd0\xb5.png\""},
    {"a character past the BMP", "\xf0\x9f\x93\xb7.png", "\"\xf0\x9f\x93\xb7.png\""},
    {"a byte that is no UTF-8", "\xff.png", "\"\xef\xbf\xbd.png\""},
    {"a character cut short", "\xe2\x82.png", "\"\xef\xbf\xbd\xef\xbf\xbd.png\""},
    {"an overlong slash", "\xc0\xaf.png", "\"\xef\xbf\xbd\xef\xbf\xbd.png\""},
    {"a surrogate", "\xed\xa0\x80.png", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.png\""},
    {"past U+10FFFF", "\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    {"Latin-1", "caf\xe9.png", "\"caf\xef\xbf\xbd.png\""},
};

// Two lowercase digits a byte, the high half first, which is how Python's bytes.hex() prints, so
// both sides compare as text. The loop reads unsigned char because a signed 0xff would be negative
// and index before digits; here it gives 15 and 15, "ff".
std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

class ReportTest : public ScratchDirectory {};

TEST_F(ReportTest, NamesAreEscapedAsJsonNeedsAndBytesThatAreNoUtf8Replaced) {
    for (const auto& c : names) {
        EXPECT_EQ(jsonString(c.name), c.json) << c.label;
    }
}

TEST_F(ReportTest, AnIndependentParserReadsEveryLineBackToTheNamesBytes) {
    // The two strings grow in step, one line a name, so that a row missing or out of order shows
    // up as a difference.
    std::string lines, expected;
    for (const auto& c : names) {
        // The name is put into the message too: Python prints no message, but its strict UTF-8
        // decoding and json.loads still fail if the message's bytes go out raw. The time 1.25 has
        // an exact binary value, so it prints as 1.25 after parsing.
        FileResult result{c.name, "out/" + c.name, FileStatus::failed, 5, "could not: " + c.name,
                          1.25,   MirrorPath::none};
        // reportLine ends its line with a newline itself, so the results can simply be joined.
        lines += reportLine(result);
        expected += hexOf(c.name) + " " + hexOf("out/" + c.name) + " failed 5 1.25 None\n";
    }
    writeFile(path("report.jsonl"), lines);
    // Strict: the file must be UTF-8, each line one JSON object; the names come from
    // NAME_base64 where it is there, else from NAME as UTF-8.
    std::string readBack = tool(
        "python3 -c 'import base64, json, sys\n"
        "for line in open(sys.argv[1], encoding=\"utf-8\", newline=\"\\n\"):\n"
        "    r = json.loads(line)\n"
        "    name = lambda key: (base64.b64decode(r[key + \"_base64\"]) if key + \"_base64\" in r\n"
        "                        else r[key].encode()).hex()\n"
        "    print(name(\"input\"), name(\"output\"), r[\"status\"], r[\"exit\"], r[\"seconds\"],\n"
        "          r[\"mirrored_by\"])' report.jsonl");
    EXPECT_EQ(readBack, expected);
}

TEST_F(ReportTest, EachStatusAndPathHasItsWords) {
    // The rows cover what has no plain text: no exit code and no mirror path become null, and
    // seconds get three decimals, 0.1234 as 0.123 and 2 as 2.000.
    const struct {
        FileResult result;
        const char* line;
    } cases[] = {
        {{"a.png", "out/a.png", FileStatus::mirrored, 0, "", 0.1234, MirrorPath::module},
         R"({"input":"a.png","output":"out/a.png","status":"mirrored","exit":0,"message":"",)"
         R"("seconds":0.123,"mirrored_by":"module"})"},
        {{"b.jpg", "out/b.jpg", FileStatus::mirrored, 0, "", 2, MirrorPath::lossless},
         R"({"input":"b.jpg","output":"out/b.jpg","status":"mirrored","exit":0,"message":"",)"
         R"("seconds":2.000,"mirrored_by":"lossless"})"},
        {{"c.png", "out/c.png", FileStatus::skipped, 0, "exists, skipped", 0, MirrorPath::none},
         R"({"input":"c.png","output":"out/c.png","status":"skipped","exit":0,)"
         R"("message":"exists, skipped","seconds":0.000,"mirrored_by":null})"},
        {{"d.png", "out/d.png", FileStatus::failed, std::nullopt, "ended by signal 9", 61.5,
          MirrorPath::none},
         R"({"input":"d.png","output":"out/d.png","status":"failed","exit":null,)"
         R"("message":"ended by signal 9","seconds":61.500,"mirrored_by":null})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reportLine(c.result), std::string(c.line) + "\n");
    }
}

}  // namespace
