// Whether a run takes the lossless path, decided once by the run's plan (../plan/RunPlan.h)
// before anything is decoded: a JPEG file mirrored into JPEG, the whole picture (no --rect),
// no --tile, no --quality and no --reencode, and the move that its orientation tag and the mirror
// make together exact on its MCUs (the blocks that subsampled colour keeps together). Where such a
// run cannot take the lossless path, the choice says why: the run then goes through the filter
// and says so. The lossless path does not run the filter module; it moves the file's blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "lossless/LosslessMove.h"

struct LosslessPlan {
    std::string inputName, outputName;  // as the user gave them, for messages
    std::vector<uint8_t> input;         // the whole input file
    int orientation = 1;                // its EXIF orientation, applied by the move
    LosslessMove move;
    bool progressive = false;  // written progressive, as the input is
    uint64_t memoryNeed = 0;   // the whole run's, as the file's header gives it
    uint64_t bytesAfterEnd =
        0;  // appended after its end-of-image marker, not kept (Completeness.h)
};

struct LosslessChoice {
    std::optional<LosslessPlan> plan;
    // Why a run that would take the lossless path by default cannot: "it is 1601 pixels wide,
    // ..."; empty when it takes it, or when the run is not a JPEG mirrored into JPEG. A stream
    // is given its reason before anyone knows it is a JPEG.
    std::string whyNot;
};

// Reads a JPEG input whole to choose, through descriptor where the input is open already.
// Throws Failure for an input that is cut short or damaged as its header shows, or a lossless
// run that would need more memory than memoryLimit.
LosslessChoice chooseLosslessPath(const MirrorCommand& command, uint64_t memoryLimit,
                                  int descriptor = -1);
