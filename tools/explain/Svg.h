// SVG written as plain text: one element to a line, attributes in the order given, numbers
// without needless decimals, so that a picture diffs line by line and a test can read the
// drawn shapes back out of it.
#pragma once

#include <string>

namespace explain {

// ` name="value"`, the value escaped, ready to append to an element's attributes.
std::string attribute(const std::string& name, const std::string& value);
std::string attribute(const std::string& name, double value);

// A number as SVG wants it: 12, 12.5, never 12.000000.
std::string number(double value);

class Svg {
public:
    // style is the content of the picture's <style> element.
    Svg(double width, double height, const std::string& title, const std::string& style);

    // attributes as made by attribute(), e.g. attribute("class", "tile").
    void openGroup(const std::string& attributes);
    void closeGroup();
    void rect(double x, double y, double width, double height, const std::string& attributes);
    void line(double x1, double y1, double x2, double y2, const std::string& attributes);
    void text(double x, double y, const std::string& content, const std::string& attributes);
    // Verbatim markup, for the few definitions (patterns, markers) a picture shares.
    void markup(const std::string& element);

    // The whole document.
    std::string finish();

private:
    void add(const std::string& element);

    std::string body_;
    int depth_ = 1;
};

}  // namespace explain
