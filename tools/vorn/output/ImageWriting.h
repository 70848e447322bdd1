// The output stage: the mirrored picture written through libvips as its write plan says
// (Writers.h chose the writer and its options), with the input's metadata as the format can
// hold it, then read back and checked before anything is kept (ReadBack.h), and the metadata
// libvips 8.14 writes wrongly mended (../repairs). Standard output is written to a spool file
// first and sent only once checked (SpoolFile.h). OutputFile.h holds the temporary file beside
// the target and its safe replace, the run's last step.
#pragma once

#include <functional>

#include "output/OutputFile.h"
#include "output/Writers.h"
#include "run/Picture.h"

// Writes the picture into output's temporary file (or standard output) and reads it back;
// throws Failure when it cannot be written or does not read back as written.
void writePicture(const Picture& picture, const WritePlan& plan, OutputFile& output,
                  const std::function<void(int percent)>& onProgress);
