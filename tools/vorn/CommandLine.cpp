#include "CommandLine.h"

#include <cerrno>
#include <cstdlib>

const char usageText[] =
    "usage: vorn mirror --direction horizontal|vertical|both [--rect X,Y,W,H] [--tile WxH]\n"
    "                   INPUT OUTPUT\n"
    "       vorn about\n"
    "       vorn demo [DIR]\n"
    "\n"
    "  mirror  mirrors INPUT (PNG, TIFF, PGM or PPM) through the Vorn2 filter into OUTPUT,\n"
    "          whose extension (.png, .tif, .tiff, .pgm, .ppm) chooses its format\n"
    "          --direction  horizontal: left-right; vertical: top-bottom; both: a half turn\n"
    "          --rect       filter only this rectangle: left X, top Y, width W, height H\n"
    "          --tile       the host's tile suggestion: W columns by H rows\n"
    "  about   prints the About text\n"
    "  demo    mirrors a built-in sample picture all three ways into DIR (vorn-demo)\n"
    "\n"
    "exit codes: 0 success, 1 the filter reported an error, 2 usage, 5 an image could not\n"
    "be read or written, 130 cancelled\n";

namespace {

// A whole decimal number in [low, high], nothing else.
bool parseNumber(const std::string& text, long low, long high, long* value) {
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *value = std::strtol(text.c_str(), nullptr, 10);
    return *value >= low && *value <= high;
}

// Splits "a<separator>b<separator>..." into exactly count numbers in [low, high].
bool parseNumbers(const std::string& text, char separator, size_t count, long low, long high,
                  long* values) {
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t end = i + 1 < count ? text.find(separator, start) : text.size();
        if (end == std::string::npos ||
            !parseNumber(text.substr(start, end - start), low, high, &values[i])) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::optional<std::string> parseMirror(const std::vector<std::string>& words,
                                       MirrorCommand* command) {
    std::vector<std::string> files;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        bool takesValue = word == "--direction" || word == "--rect" || word == "--tile";
        if (takesValue && i + 1 >= words.size()) {
            return word + " needs a value";
        }
        if (word == "--direction") {
            const std::string& value = words[++i];
            command->direction = value == "horizontal" ? 1
                                 : value == "vertical" ? 2
                                 : value == "both"     ? 3
                                                       : 0;
            if (command->direction == 0) {
                return "--direction is horizontal, vertical or both, not '" + value + "'";
            }
        } else if (word == "--rect") {
            long values[4];
            if (!parseNumbers(words[++i], ',', 4, 0, 32767, values) || values[2] == 0 ||
                values[3] == 0) {
                return "--rect takes X,Y,W,H: four whole numbers, W and H at least 1";
            }
            command->hasRect = true;
            command->rectX = int32_t(values[0]);
            command->rectY = int32_t(values[1]);
            command->rectWidth = int32_t(values[2]);
            command->rectHeight = int32_t(values[3]);
        } else if (word == "--tile") {
            long values[2];
            if (!parseNumbers(words[++i], 'x', 2, 1, 32767, values)) {
                return "--tile takes WxH: two whole numbers from 1 to 32767";
            }
            command->tileWidth = int16_t(values[0]);
            command->tileHeight = int16_t(values[1]);
        } else if (word.size() > 1 && word[0] == '-') {
            return "unknown option " + word;
        } else {
            files.push_back(word);
        }
    }
    if (command->direction == 0) {
        return "mirror needs --direction";
    }
    if (files.size() != 2) {
        return "mirror takes one INPUT and one OUTPUT file";
    }
    command->input = files[0];
    command->output = files[1];
    std::optional<FileFormat> format = formatForName(command->output);
    if (!format) {
        return "cannot tell the format of " + command->output +
               " from its name: use .png, .tif, .tiff, .pgm or .ppm";
    }
    command->outputFormat = *format;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> parseCommandLine(const std::vector<std::string>& words,
                                            ParsedCommand* parsed) {
    if (words.empty() || words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
        parsed->kind = ParsedCommand::help;
        return words.empty() ? std::optional<std::string>("no command given") : std::nullopt;
    }
    if (words[0] == "mirror") {
        parsed->kind = ParsedCommand::mirror;
        return parseMirror(words, &parsed->mirrorCommand);
    }
    if (words[0] == "about" && words.size() == 1) {
        parsed->kind = ParsedCommand::about;
        return std::nullopt;
    }
    if (words[0] == "demo" && words.size() <= 2) {
        parsed->kind = ParsedCommand::demo;
        if (words.size() == 2) {
            parsed->demoDirectory = words[1];
        }
        return std::nullopt;
    }
    return "unknown command or extra words: " + words[0];
}
