// Line-by-line regular expressions over the pictures' own output; not a general SVG reader.
#include "SvgShapes.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace {

// The groups of a match, an unmatched group as "".
using Groups = std::vector<std::string>;

// The groups of every line that matches, in order.
std::vector<Groups> matchingLines(const std::string& svg, const std::regex& pattern) {
    std::vector<Groups> matches;
    std::istringstream lines(svg);
    std::string line;
    while (std::getline(lines, line)) {
        // The match points into line, which the next getline overwrites, so the groups are copied
        // out as strings at once. Only the first match of a line is taken, which is why the
        // pictures must keep one element to a line.
        std::smatch match;
        if (std::regex_search(line, match, pattern)) {
            matches.emplace_back(match.begin(), match.end());
        }
    }
    return matches;
}

// std::stoi throws on text without a number; the patterns let only digits with an optional minus
// sign reach it.
int16 coordinate(const std::string& text) { return static_cast<int16>(std::stoi(text)); }

}  // namespace

std::vector<TileShape> tileShapes(const std::string& svg) {
    static const std::regex pattern(
        "<rect class=\"(out|in)-tile( clipped)?\" data-tile=\"(\\d+)\" x=\"(-?\\d+)\" "
        "y=\"(-?\\d+)\" width=\"(\\d+)\" height=\"(\\d+)\"/>");
    std::vector<TileShape> shapes;
    for (const Groups& m : matchingLines(svg, pattern)) {
        // Groups 4 to 7 are x, y, width and height, whereas Rect holds edges in the order top,
        // left, bottom, right. A tile with x 20 and width 100 therefore ends at right 120.
        int16 left = coordinate(m[4]);
        int16 top = coordinate(m[5]);
        Rect rect{top, left, static_cast<int16>(top + std::stoi(m[7])),
                  static_cast<int16>(left + std::stoi(m[6]))};
        shapes.push_back({m[1], std::stoi(m[3]), rect, !m[2].empty()});
    }
    return shapes;
}

std::vector<TileLabel> tileLabels(const std::string& svg) {
    // A panel opens with its transform; the output panel is drawn first.
    static const std::regex pattern(
        "(<g transform=)|<text class=\"tile-number\" data-tile=\"(\\d+)\" x=\"([-0-9.]+)\" "
        "y=\"([-0-9.]+)\">([^<]*)</text>");
    std::vector<TileLabel> labels;
    // Label lines do not name their panel, so it is worked out from how many transform groups have
    // opened so far: one means output, anything else input. A further "<g transform=" line ahead
    // of the output labels would turn them into input labels.
    int panels = 0;
    for (const Groups& m : matchingLines(svg, pattern)) {
        if (!m[1].empty()) {
            ++panels;
            continue;
        }
        labels.push_back(
            {panels == 1 ? "out" : "in", std::stoi(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
    }
    return labels;
}

std::vector<SequenceStep> sequenceSteps(const std::string& svg) {
    // The data-in and data-out part is optional, so steps without it still match and leave both
    // strings empty.
    static const std::regex pattern(
        "<g class=\"step\" data-kind=\"(\\w+)\"(?: data-in=\"([-0-9,]+)\" "
        "data-out=\"([-0-9,]+)\")?");
    std::vector<SequenceStep> steps;
    for (const Groups& m : matchingLines(svg, pattern)) {
        steps.push_back({m[1], m[2], m[3]});
    }
    return steps;
}

std::vector<ReadSpan> readSpans(const std::string& svg) {
    static const std::regex pattern(
        "<g class=\"walk\" data-direction=\"(\\d+)\">|<g class=\"read\" data-row=\"(\\d+)\" "
        "data-first-byte=\"(\\d+)\">");
    std::vector<ReadSpan> spans;
    // Carried from line to line: a walk group sets the direction, and the reads after it belong to
    // it until the next walk opens. Group 1 is filled only on walk lines, which tells the two
    // alternatives apart.
    int direction = 0;
    for (const Groups& m : matchingLines(svg, pattern)) {
        if (!m[1].empty()) {
            direction = std::stoi(m[1]);
        } else {
            spans.push_back({direction, std::stoi(m[2]), std::stoi(m[3])});
        }
    }
    return spans;
}

int countRects(const std::string& svg, const std::string& cssClass) {
    // The closing quote in the pattern demands the exact class attribute, so a rectangle with a
    // second class is not counted. The class name becomes part of the regular expression unescaped
    // and must hold no special characters.
    return static_cast<int>(
        matchingLines(svg, std::regex("<rect class=\"" + cssClass + "\"")).size());
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // If the file cannot be opened nothing is inserted and the result is "", which callers test
    // for instead of an error.
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string corners(const Rect& rect) {
    return std::to_string(rect.top) + "," + std::to_string(rect.left) + "," +
           std::to_string(rect.bottom) + "," + std::to_string(rect.right);
}

bool sameRect(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
