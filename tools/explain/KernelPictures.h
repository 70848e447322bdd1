// What the kernels do inside one tile, drawn from real runs on tiny images whose samples are
// all different: which input sample each output sample took (rows, reversed pixels, the
// samples of a pixel), and the walk of a 16-bit tile whose input rows lie an odd number of
// bytes apart.
#pragma once

#include <string>

#include "RecordedRun.h"

namespace explain {

// Each setup makes one tile; the run and its buffers come from recordRun.
RunSetup grayTileSetup(Direction direction);       // 8-bit gray, 4 × 3, sample "rc"
RunSetup colorRowSetup();                          // 8-bit RGB, 3 × 1, left-right
RunSetup oddStrideTileSetup(Direction direction);  // 16-bit gray, 2 × 3, input rows 7 bytes apart

// Rows and pixels: the gray tile in the three directions and the RGB row.
std::string kernelRowsPicture();
// The 16-bit walk over the odd stride, in the three directions.
std::string oddStridePicture();

}  // namespace explain
