// The plan of one file's run, made once from the command and the input's header before any
// pixel is decoded: where the output goes (its temporary file made beside the target first,
// so that a target the user may not write stops the run before anything is read), the input
// opened, the filter's request, the writer and its options, and the memory the whole run
// needs (MemoryEstimate.h), checked against the run's limit (MemorySize.h) and, in a batch's
// worker, waited for until the batch has room for it (MemoryGate.h). Every check that
// the header allows is made here; the stages after it (decode, filter, write and check,
// commit) take what it settled and check nothing of it again. A JPEG mirrored into JPEG takes
// the lossless path instead where it can (../lossless/LosslessPlan.h), chosen here too: its
// blocks are moved, and the filter does not run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/CommandLine.h"
#include "input/OpenedImage.h"
#include "lossless/LosslessPlan.h"
#include "output/OutputFile.h"
#include "output/Writers.h"
#include "run/FilterRun.h"

struct RunPlan {
    // Throws Failure for an output that cannot be written, an input that cannot be read or that
    // the filter cannot take, a --rect outside the picture, an output format that cannot hold
    // it, or a run that would need more memory than the limit.
    explicit RunPlan(const MirrorCommand& command);
    ~RunPlan();
    RunPlan(const RunPlan&) = delete;
    RunPlan& operator=(const RunPlan&) = delete;

    // One limit for the whole run: the memory free now would read differently a moment later.
    uint64_t memoryLimit;
    OutputFile output;
    // A file a batch replaces in place, opened beneath the folder the batch opened for it with
    // no link followed, and read through this descriptor alone until the run ends, so that no
    // name swapped meanwhile makes the run read another file; -1 for an input read by its name.
    int inputDescriptor;
    // The lossless path, where the run takes it; the filter's fields below are then unused.
    std::optional<LosslessPlan> lossless;
    // Where a JPEG mirrored into JPEG goes through the filter after all: why, and at what
    // quality it is written, for the line that says so once it is.
    std::string reencodedNotice;
    // Where what a JPEG holds after its end is not kept, the line that says so.
    std::string droppedNotice;
    OpenedImage input;
    WritePlan write;
    FilterRequest filter;  // the dialog's button, rectangle and tiles; no callbacks yet
};

// For the INPUT OUTPUT form: a folder is refused with what to add to mirror its images.
void refuseFolderInput(const std::string& input);
