// The lossless path's run, which takes the place of decode, filter and write for a JPEG
// mirrored into JPEG (see LosslessPlan.h): the input's blocks read once and written moved
// (MovedJpeg.h) with exactly the input's markers (marked upright where the orientation was
// applied), the file made decoded again and checked against the input block by block
// (CoefficientCheck.h), written through the output's descriptor and read back from the file,
// all before the run's commit. It does not run the filter module and decodes no pixel.
#pragma once

#include <functional>

#include "lossless/LosslessPlan.h"
#include "output/OutputFile.h"

// Throws Failure for an input that is damaged, a file made that does not hold the input
// moved, a write that fails, or a lack of memory.
void mirrorLosslessly(const LosslessPlan& plan, OutputFile& output,
                      const std::function<void(int percent)>& onProgress);
