// The command line, vorn's first stage: the words a user types, parsed and checked before any
// file is touched, into one of its commands (one file, a batch, the demo, a text). Beside it,
// what the user reads back: one-line messages and exit codes (Messages.h, ../Failure.h), the
// progress bar (ProgressBar.h), and what the libraries say on standard error, dropped or
// turned into vorn's own line (LibraryMessages.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Failure.h"
#include "output/OutputFile.h"
#include "output/Writers.h"

struct MirrorCommand {
    int32_t direction = 0;  // 1 left-right, 2 top-bottom, 3 both
    bool hasRect = false;
    int32_t rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;
    int16_t tileWidth = 0, tileHeight = 0;
    std::string input;   // "-": standard input
    std::string output;  // "-": standard output
    WriteSettings write;
    std::optional<uint64_t> maxMemory;  // none: what the machine can give
    bool quiet = false;                 // no progress, errors only
    bool noClobber = false;             // an existing output is left as it is
    OutputPlace place;                  // in a batch's worker: where the batch put the output
};

// Many inputs into a folder, or each replaced: each file is one MirrorCommand of its own, run
// with the same per-file options.
struct BatchCommand {
    std::vector<std::string> inputs;  // files, and folders of images
    std::string outputFolder;         // empty with --in-place
    bool inPlace = false;
    bool recursive = false;  // a folder's whole tree, not only the files directly in it
    bool makeParents = false;
    int jobs = 0;  // files at once; 0: one per core
    // --files-from: a file of input names ("-": standard input), each ended by a newline or,
    // with --null, a NUL byte; its names are read when the batch starts.
    std::string fileList;
    bool nullSeparated = false;
    std::vector<std::string> listedInputs;
    // --shard K/N: this run takes part K of N.
    uint32_t shardIndex = 1;
    uint32_t shardCount = 1;
    // --report: a JSON line for each file as it ends ("-": standard output); empty: none.
    std::string reportFile;
    // The per-file options as "--name value" words, for each file's own run.
    std::vector<std::string> fileOptions;
};

struct ParsedCommand {
    enum Kind { mirror, mirrorBatch, mirrorHelp, about, demo, help, version } kind = help;
    MirrorCommand mirrorCommand;  // for a batch: the settings every file shares
    BatchCommand batchCommand;
    std::string demoDirectory = "vorn-demo";
};

// Fills parsed, or returns why the words make no command (always a usage failure).
std::optional<Failure> parseCommandLine(const std::vector<std::string>& words,
                                        ParsedCommand* parsed);

extern const char usageText[];
extern const char mirrorUsageText[];
