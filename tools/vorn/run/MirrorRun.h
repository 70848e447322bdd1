// One file's run, the INPUT OUTPUT form, as a straight pipeline: the plan (../plan: the
// output's place, the input's header, every check, the memory), then decode (../input), filter
// (FilterRun.h: the module on the emulated host), write and check (../output), and commit,
// each stage taking what the one before made. A JPEG mirrored into JPEG takes the lossless path
// (../lossless) in place of decode, filter and write, where the plan finds it can. This folder
// holds the run itself: the picture passed from stage to stage (Picture.h), the filter run and
// its page backing, the phases a signal and the progress bar see (Phases.h), and the demo.
#pragma once

#include <string>

#include "Failure.h"
#include "cli/CommandLine.h"

// Which way a file went: through the filter module, or the lossless path that moves a JPEG's
// blocks without it (../lossless); none where nothing was mirrored.
enum class MirrorPath { none, module, lossless };

// "module", "lossless", or "" for none: as a batch's records and report name the path.
const char* nameOfPath(MirrorPath path);
MirrorPath pathNamed(const std::string& name);  // none for a name that is neither

struct MirrorResult {
    int exitCode;
    MirrorPath path;
    bool skipped = false;  // --no-clobber left an output there as it was, however late it came

    static MirrorResult kept() { return {exitSuccess, MirrorPath::none, true}; }
};

// Mirrors one file. Throws Failure for what stops the run.
MirrorResult mirrorFile(const MirrorCommand& command);
