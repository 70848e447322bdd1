// The vorn command's words, parsed and checked before any file is touched.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "PictureFiles.h"

struct MirrorCommand {
    int32_t direction = 0;  // 1 left-right, 2 top-bottom, 3 both
    bool hasRect = false;
    int32_t rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;
    int16_t tileWidth = 0, tileHeight = 0;
    std::string input;
    std::string output;
    FileFormat outputFormat = FileFormat::png;
};

struct ParsedCommand {
    enum Kind { mirror, about, demo, help } kind = help;
    MirrorCommand mirrorCommand;
    std::string demoDirectory = "vorn-demo";
};

// Fills parsed, or returns why the words make no command.
std::optional<std::string> parseCommandLine(const std::vector<std::string>& words,
                                            ParsedCommand* parsed);

extern const char usageText[];
