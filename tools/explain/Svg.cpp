// The SVG writer: escapes text and attribute values and indents each element by its depth.
#include "Svg.h"

#include <cstdio>

namespace explain {
namespace {

// Builds an SVG document as one growing string. The constructor writes the root element, title,
// style and background; each drawing call then appends one line through add, indented by the
// current group depth, and finish closes the root. Text and attribute values are escaped here,
// while style and markup content go in as given.
std::string escapeXml(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace

// Keeps seven significant digits and drops trailing zeros, so a third prints as 0.3333333. From
// 10000000 up it switches to exponent form, 1e+07.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", value);
    return text;
}

std::string attribute(const std::string& name, const std::string& value) {
    return " " + name + "=\"" + escapeXml(value) + "\"";
}

std::string attribute(const std::string& name, double value) {
    return attribute(name, number(value));
}

Svg::Svg(double width, double height, const std::string& title, const std::string& style) {
    body_ = "<svg xmlns=\"http://www.w3.org/2000/svg\"" + attribute("width", width) +
            attribute("height", height) + " viewBox=\"0 0 " + number(width) + " " + number(height) +
            "\">\n";
    add("<title>" + escapeXml(title) + "</title>");
    add("<style>" + style + "</style>");
    // Drawn first so that it lies behind everything else.
    rect(0, 0, width, height, attribute("fill", "white"));
}

void Svg::openGroup(const std::string& attributes) {
    add("<g" + attributes + ">");
    // Raised after the opening tag and lowered before the closing one, so both tags line up.
    ++depth_;
}

void Svg::closeGroup() {
    --depth_;
    add("</g>");
}

void Svg::rect(double x, double y, double width, double height, const std::string& attributes) {
    add("<rect" + attributes + attribute("x", x) + attribute("y", y) + attribute("width", width) +
        attribute("height", height) + "/>");
}

void Svg::line(double x1, double y1, double x2, double y2, const std::string& attributes) {
    add("<line" + attributes + attribute("x1", x1) + attribute("y1", y1) + attribute("x2", x2) +
        attribute("y2", y2) + "/>");
}

void Svg::text(double x, double y, const std::string& content, const std::string& attributes) {
    add("<text" + attributes + attribute("x", x) + attribute("y", y) + ">" + escapeXml(content) +
        "</text>");
}

void Svg::markup(const std::string& element) { add(element); }

// Leaves body_ unchanged; groups must already be closed.
std::string Svg::finish() { return body_ + "</svg>\n"; }

void Svg::add(const std::string& element) {
    body_ += std::string(static_cast<size_t>(depth_) * 2, ' ') + element + "\n";
}

}  // namespace explain
