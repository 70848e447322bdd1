// Reads the drawn shapes back out of the pictures' SVG text, as the pictures write them: one
// element to a line, the data-* attributes before the geometry.
#pragma once

#include <string>
#include <vector>

#include "host/PITypes.h"

// A tile of a tile-plan picture: its rectangle in host coordinates, as drawn.
struct TileShape {
    std::string kind;  // "out" or "in"
    int tile;          // its number, from 1
    Rect rect;
    bool clipped;
};

// A tile's number as drawn, at its anchor point in host coordinates.
struct TileLabel {
    std::string kind;  // "out" or "in", from the panel it is drawn in
    int tile;
    double x, y;
    std::string text;
};

// One arrow group of a sequence picture.
struct SequenceStep {
    std::string kind;     // data-kind
    std::string in, out;  // data-in, data-out of an advanceState: "top,left,bottom,right"
};

// One output row's read of the odd-stride picture.
struct ReadSpan {
    int direction;
    int row;
    int firstByte;
};

std::vector<TileShape> tileShapes(const std::string& svg);
std::vector<TileLabel> tileLabels(const std::string& svg);
std::vector<SequenceStep> sequenceSteps(const std::string& svg);
std::vector<ReadSpan> readSpans(const std::string& svg);
// How many rectangles of this class the picture draws.
int countRects(const std::string& svg, const std::string& cssClass);

std::string readFile(const std::string& path);
std::string corners(const Rect& rect);  // "top,left,bottom,right", as data-in and data-out
bool sameRect(const Rect& a, const Rect& b);
