// A name in a message is shown on one line and acts on no terminal: what would break the line,
// start an escape sequence or reverse the text's order is shown as an escape, and every other
// name, in any script, as it is.
#include <gtest/gtest.h>

#include <string>

#include "cli/Messages.h"

namespace {

TEST(MessagesTest, NamesAreShownSoThatNoneActsOnTheTerminal) {
    const struct {
        const char* label;
        std::string name;
        std::string shown;
    } cases[] = {
        {"plain", "a.png", "a.png"},
        {"another script", "\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe.png",
         "\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe.png"},
        {"four-byte character", "\xf0\x9f\x93\xb7.png", "\xf0\x9f\x93\xb7.png"},
        {"newline and tab", "a\nb\tc", "a\\nb\\tc"},
        {"escape sequence", "\x1b[31m", "\\x1b[31m"},
        {"backslash", "a\\n", "a\\\\n"},
        {"delete", "a\x7f", "a\\x7f"},
        {"a lone C1 byte",
         "a\x9b"
         "31m",
         "a\\x9b31m"},
        {"a C1 control in UTF-8",
         "a\xc2\x9b"
         "31m",
         "a\\u009b31m"},
        {"right-to-left override",
         "gpj.\xe2\x80\xae"
         "exe",
         "gpj.\\u202eexe"},
        {"isolate", "\xe2\x81\xa6x", "\\u2066x"},
        {"overlong form", "\xc0\xaf", "\\xc0\\xaf"},
        {"cut character", "a\xe2\x82", "a\\xe2\\x82"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapedForOneLine(c.name), c.shown) << c.label;
    }
}

}  // namespace
