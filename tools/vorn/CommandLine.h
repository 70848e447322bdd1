// The vorn command's words, parsed and checked before any file is touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Failure.h"
#include "ImageWriting.h"

struct MirrorCommand {
    int32_t direction = 0;  // 1 left-right, 2 top-bottom, 3 both
    bool hasRect = false;
    int32_t rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;
    int16_t tileWidth = 0, tileHeight = 0;
    std::string input;   // "-": standard input
    std::string output;  // "-": standard output
    WriteSettings write;
    std::optional<uint64_t> maxMemory;  // none: what the machine can give
};

struct ParsedCommand {
    enum Kind { mirror, mirrorHelp, about, demo, help, version } kind = help;
    MirrorCommand mirrorCommand;
    std::string demoDirectory = "vorn-demo";
};

// Fills parsed, or returns why the words make no command (always a usage failure).
std::optional<Failure> parseCommandLine(const std::vector<std::string>& words,
                                        ParsedCommand* parsed);

extern const char usageText[];
extern const char mirrorUsageText[];
