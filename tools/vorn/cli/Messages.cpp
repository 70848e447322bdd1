/*
 * Turns a failure or a filter's result code into one escaped line on vorn's error stream. A result
 * code becomes a Failure first, so both kinds take the same path through oneLineMessage, which
 * escapes subject and cause separately. The escaping walks the text one UTF-8 character at a time
 * and falls back to single bytes where none decodes.
 */
#include "cli/Messages.h"

#include <cstdint>
#include <cstdio>

#include "cli/LibraryMessages.h"
#include "run/Phases.h"

namespace {

// The length of the UTF-8 character that starts at text[at], and its code point; 0 where no
// whole, shortest-form character starts there.
size_t utf8Character(const std::string& text, size_t at, uint32_t* codePoint) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    // A lead of 0xf5 or more gets length 3 here, so the next line has to reject it by value;
    // continuation bytes, 0xc0 and 0xc1 get 0.
    size_t length = lead >= 0xf0 && lead <= 0xf4 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
    if (length == 0 || lead >= 0xf5 || at + length > text.size()) {
        return 0;
    }
    // The mask keeps the lead's own bits: 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4. For e2 82 ac
    // the value goes 0x2, 0x82, 0x20ac.
    uint32_t value = lead & (0x7f >> length);
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xc0) != 0x80) {
            return 0;
        }
        value = value << 6 | (next & 0x3f);
    }
    const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong forms fail here: e0 80 af decodes to 0x2f, below the 0x800 that three bytes start
    // at.
    if (value < shortest[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
        return 0;
    }
    *codePoint = value;
    return length;
}

// Characters a terminal acts on or that turn the text's order around, whatever a name holds:
// the C1 controls and the bidirectional marks, embeddings, overrides and isolates.
bool actsOnTheTerminal(uint32_t codePoint) {
    return (codePoint >= 0x80 && codePoint <= 0x9f) || codePoint == 0x061c || codePoint == 0x200e ||
           codePoint == 0x200f || (codePoint >= 0x202a && codePoint <= 0x202e) ||
           (codePoint >= 0x2066 && codePoint <= 0x2069);
}

}  // namespace

std::string escapedForOneLine(const std::string& text) {
    std::string shown;
    char escape[12];
    for (size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        uint32_t codePoint = 0;
        size_t length = c < 0x80 ? 1 : utf8Character(text, at, &codePoint);
        if (c == '\\') {
            shown += "\\\\";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c < 0x20 || c == 0x7f || length == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02x", c);  // a byte of no character
            shown += escape;
            // A length of 0 would keep the loop on this byte for ever.
            length = 1;
        } else if (length > 1 && actsOnTheTerminal(codePoint)) {
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(codePoint));
            shown += escape;
        } else {
            shown.append(text, at, length);
        }
        at += length;
    }
    return shown;
}

std::string oneLineMessage(const std::string& subject, const std::string& what) {
    return "vorn: " + escapedForOneLine(subject) + ": " + escapedForOneLine(what) + "\n";
}

void reportFailure(const Failure& failure) {
    // The leftover names are joined on before escaping, so they are escaped too.
    std::fputs(oneLineMessage(failure.subject, failure.what + temporaryFilesLeftBehind()).c_str(),
               vornErrors());
}

int reportFilterResult(OSErr result, const std::string& subject) {
    if (result == userCanceledErr) {
        reportFailure(Failure{exitCancelled, subject, "cancelled"});
        return exitCancelled;
    }
    reportFailure(Failure{exitFilterError, subject,
                          result == filterBadMode
                              ? "the filter does not handle this image mode"
                              : "the filter reported error " + std::to_string(int(result))});
    return exitFilterError;
}
