// The guide's examples as runs, and the list of its pictures in the order the guide shows them.
#include "GuidePictures.h"

#include "KernelPictures.h"
#include "SequencePicture.h"
#include "TilePicture.h"

namespace explain {

RunSetup setupFor(const ExampleRun& example, bool showAbout) {
    RunSetup setup;
    setup.image = hostemu::Image(example.imageWidth, example.imageHeight, 1, 1);
    setup.image.fillRandom(13);
    setup.config.filterRect = example.filterRect;
    setup.config.outTileWidth = example.tileWidth;
    setup.config.outTileHeight = example.tileHeight;
    setup.direction = example.direction;
    setup.showAbout = showAbout;
    return setup;
}

ExampleRun tilePlanExample(Direction direction) {
    // Rect takes top, left, bottom, right, so this one is 720 − 120 = 600 wide and 500 − 100 = 400
    // high.
    return {800, 560, Rect{100, 120, 500, 720}, 256, 256, direction};
}

ExampleRun sequenceExample() { return {500, 300, Rect{0, 0, 0, 0}, 0, 0, directionHorizontal}; }

// Each picture is drawn from a run recorded on the spot; an ExplainError from one of them leaves
// this function, and no partial list comes back.
std::vector<NamedPicture> guidePictures() {
    std::vector<NamedPicture> pictures;
    RunSetup sequence = setupFor(sequenceExample(), true);
    // The drawing gets the same setup the run was recorded from, so the two must stay paired.
    pictures.push_back({"sequence.svg", sequencePicture(sequence, recordRun(sequence))});
    for (Direction direction : {directionHorizontal, directionVertical, directionBoth}) {
        RunSetup tiles = setupFor(tilePlanExample(direction), false);
        // The direction's word becomes part of the file name, as in tiles-left-right.svg, so
        // changing directionWord renames these pictures.
        pictures.push_back({std::string("tiles-") + directionWord(direction) + ".svg",
                            tilePlanPicture(tiles, recordRun(tiles))});
    }
    pictures.push_back({"kernel-rows.svg", kernelRowsPicture()});
    pictures.push_back({"kernel-odd-stride.svg", oddStridePicture()});
    return pictures;
}

}  // namespace explain
