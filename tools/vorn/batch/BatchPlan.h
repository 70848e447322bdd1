// The files of a batch: every input, a folder's images included, paired with the file it is
// mirrored into, and checked as a whole before anything is written: no two inputs may end in
// the same output, no output may be an input unless the inputs are replaced on purpose, and
// every output's format must be one vorn writes. A folder's files are told by their names
// alone (the batch reads no file's contents); what a folder holds that is not taken is named.
#pragma once

#include <string>
#include <vector>

#include "cli/CommandLine.h"

struct BatchFile {
    std::string input;
    std::string output;
    // Where the output goes, no link followed below root: the output folder, or with --in-place
    // the folder given or the input's own folder. outputFolder is relative to root ("" for
    // root itself) and outputName the file's name in it.
    std::string root;
    std::string outputFolder;
    std::string outputName;
    // Its place in the batch: its name below the output folder, before --format changes the
    // extension. The same on every machine that runs the batch, so --shard chooses by it.
    std::string place;
};

struct PlannedBatch {
    std::vector<BatchFile> files;
    // One line for each folder given whose entries were not all taken, naming those left out.
    std::vector<std::string> leftOut;
    // The list's names left out as not named as images, each with its place and no output: the
    // part of the batch a name belongs to reports it as skipped, so that together the reports
    // hold a line for each name of the list.
    std::vector<BatchFile> listedLeftOut;
};

// Throws a usage Failure for a batch that would overwrite its own inputs or write one output
// twice, whose outputs' format cannot be told or is not written, whose options an output's
// format cannot honour, or that holds no image at all. Inputs that are missing or not images stay
// in the plan: each fails on its own when its turn comes.
PlannedBatch planBatch(const BatchCommand& batch, const WriteSettings& write);

// Refuses a --report file that is an input, an output or the list of the batch, or that holds
// anything but an earlier report, which the report would overwrite: a photo that the shell's
// wildcard put after --report, say.
void checkReportPlace(const BatchCommand& batch, const std::vector<BatchFile>& files);

// Makes the output folder, its missing parents only when the batch asks for them; throws a
// usage Failure otherwise.
void makeOutputFolder(const BatchCommand& batch);

// True for names whose extension is one of the image formats vorn reads, in any case, e.g.
// "a.JPG", "b.jfif".
bool looksLikeImage(const std::string& name);
