// The runs the guide (docs/how-it-works.md) shows, and every picture it embeds under the file
// name it uses. Changing an example here changes the committed pictures: regenerate them.
#pragma once

#include <string>
#include <vector>

#include "RecordedRun.h"

namespace explain {

// A run as the tool's options describe it: an 8-bit gray image at host origin, a filter
// rectangle (all zero: the whole image), the host's tile suggestion (0: none) and a direction.
struct ExampleRun {
    int32 imageWidth, imageHeight;
    Rect filterRect;
    int16 tileWidth, tileHeight;
    Direction direction;
};

RunSetup setupFor(const ExampleRun& example, bool showAbout);

// A 600 × 400 filter rectangle at an offset in an 800 × 560 image, 256 × 256 tiles.
ExampleRun tilePlanExample(Direction direction);
// A small whole run: 500 × 300, the default tiles, left-right.
ExampleRun sequenceExample();

struct NamedPicture {
    std::string fileName;
    std::string svg;
};

std::vector<NamedPicture> guidePictures();

}  // namespace explain
