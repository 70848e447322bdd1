/*
 * Sets orientation values in XMP text to 1 by searching for the property name as plain text,
 * without parsing the XML. withUprightXmpOrientation finds a name, numericValueAt checks what
 * follows it and gives the span of the number, and the text between such spans is copied
 * unchanged. A name whose surroundings do not match is passed over, and its text goes out with the
 * next piece copied.
 */
#include "input/XmpOrientation.h"

#include <cstring>

namespace {

const char propertyName[] = "tiff:Orientation";
const char endTag[] = "</tiff:Orientation>";

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

size_t skipSpaces(const std::string& text, size_t at) {
    while (at < text.size() && isXmlSpace(text[at])) {
        ++at;
    }
    return at;
}

// Where the spaces, digits and spaces of a value starting at "at" end; npos without a digit.
size_t endOfNumber(const std::string& text, size_t at) {
    at = skipSpaces(text, at);
    size_t digits = at;
    while (at < text.size() && isDigit(text[at])) {
        ++at;
    }
    return at == digits ? std::string::npos : skipSpaces(text, at);
}

bool startsAt(const std::string& text, size_t at, const char* word) {
    return text.compare(at, std::strlen(word), word) == 0;
}

// The value's span for the name found at "name": [*begin, *end) is replaced by "1".
bool numericValueAt(const std::string& text, size_t name, size_t* begin, size_t* end) {
    size_t after = name + std::strlen(propertyName);
    // In a closing tag a slash stands before the name, so it takes the attribute path below and
    // fails there for want of an equals sign.
    if (name > 0 && text[name - 1] == '<') {  // <tiff:Orientation> 6 </tiff:Orientation>
        if (after >= text.size() || text[after] != '>') {
            return false;
        }
        *begin = after + 1;
        *end = endOfNumber(text, *begin);
        return *end != std::string::npos && startsAt(text, *end, endTag);
    }
    size_t equals = skipSpaces(text, after);  // tiff:Orientation = " 6 "
    if (equals >= text.size() || text[equals] != '=') {
        return false;
    }
    size_t quote = skipSpaces(text, equals + 1);
    if (quote >= text.size() || (text[quote] != '"' && text[quote] != '\'')) {
        return false;
    }
    *begin = quote + 1;
    *end = endOfNumber(text, *begin);
    // A value of 6.5 stops at its point, not at a quote, so it is left alone.
    return *end != std::string::npos && *end < text.size() &&
           (text[*end] == '"' || text[*end] == '\'');
}

}  // namespace

std::string withUprightXmpOrientation(const std::string& packet) {
    std::string result;
    result.reserve(packet.size());
    size_t copied = 0;
    for (size_t name = packet.find(propertyName); name != std::string::npos;
         name = packet.find(propertyName, name + 1)) {
        size_t begin = 0, end = 0;
        if (name >= copied && numericValueAt(packet, name, &begin, &end)) {
            // With tiff:Orientation=" 6 " at 0, begin is 18 and end is 21, so both spaces go along
            // with the digit.
            result.append(packet, copied, begin - copied);
            result += '1';
            copied = end;
        }
    }
    result.append(packet, copied, std::string::npos);
    return result;
}
