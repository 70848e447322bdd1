// One file's run, the INPUT OUTPUT form, as a straight pipeline: the plan (../plan: the
// output's place, the input's header, every check, the memory), then decode (../input), filter
// (FilterRun.h: the module on the emulated host), write and check (../output), and commit,
// each stage taking what the one before made. This folder holds the run itself: the picture
// passed from stage to stage (Picture.h), the filter run and its page backing, the phases a
// signal and the progress bar see (Phases.h), and the demo.
#pragma once

#include "cli/CommandLine.h"

// What a run did beside its exit code, for a batch's record of the file.
struct RunOutcome {
    bool skipped = false;    // --no-clobber left an existing output as it is
    bool moduleRan = false;  // the filter ran on the picture
};

// Mirrors one file; returns the exit code, and fills outcome when given. Throws Failure for
// what stops the run.
int mirrorFile(const MirrorCommand& command, RunOutcome* outcome = nullptr);
