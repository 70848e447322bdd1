// The tile plan of one Start pass as a picture: where each numbered output tile is written and
// which input tile it reads, drawn from the advanceState requests a recorded run made.
#pragma once

#include <string>

#include "RecordedRun.h"

namespace explain {

// The setup must be the one the run was recorded with; it gives the image, the filter
// rectangle and the direction the picture names.
std::string tilePlanPicture(const RunSetup& setup, const RecordedRun& run);

}  // namespace explain
