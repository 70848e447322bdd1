// The check of the lossless path's output before it replaces anything, as strong as a
// lossless output's read-back on the filter's path: the file made, read back with libjpeg's
// coefficient API, must hold every 8x8 block of the input read the same way, each moved where
// the move takes it and its coefficients turned with it, compared block by block; the same
// frame (size, colour space, components, sampling and quantisation tables, all moved alike);
// and exactly the markers expected, byte for byte. This path does not run the filter module:
// pixels are never decoded, since a decoder's rounding is not symmetric under a flip.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lossless/JpegCoefficients.h"
#include "lossless/LosslessMove.h"

// What the output file holds other than the input moved, in words ("block 3, 7 of component 2
// is not the input's moved"); nothing when it holds exactly that and the markers expected. The
// output is read with libjpeg's coefficient API, each row of blocks compared as it is decoded,
// so that a file of one scan is never held whole. Throws JpegFault when libjpeg cannot read it.
std::optional<std::string> differenceFromMoved(const JpegCoefficients& input, const uint8_t* output,
                                               size_t outputSize, const LosslessMove& move,
                                               const std::vector<JpegMarker>& expectedMarkers);
