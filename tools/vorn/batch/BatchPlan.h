// The files of a batch: every input, a folder's images included, paired with the file it is
// mirrored into, and checked as a whole before anything is written: no two inputs may end in
// the same output, and no output may be an input unless the inputs are replaced on purpose.
#pragma once

#include <string>
#include <vector>

#include "cli/CommandLine.h"

struct BatchFile {
    std::string input;
    std::string output;
    // Its place in the batch: its name below the output folder, before --format changes the
    // extension. The same on every machine that runs the batch, so --shard chooses by it.
    std::string place;
};

// Throws a usage Failure for a batch that would overwrite its own inputs or write one output
// twice, that holds no image at all, or whose options an output's format cannot honour.
// Inputs that are missing or not images stay in the plan: each fails on its own when its turn
// comes.
std::vector<BatchFile> planBatch(const BatchCommand& batch, const WriteSettings& write);

// Makes the output folder, its missing parents only when the batch asks for them; throws a
// usage Failure otherwise.
void makeOutputFolder(const BatchCommand& batch);

// True for names whose extension is one of the image formats vorn reads, e.g. "a.JPG".
bool looksLikeImage(const std::string& name);
