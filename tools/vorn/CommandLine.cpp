/*
 * Turns the command's words into a ParsedCommand, or into a usage Failure naming the word at
 * fault. parseCommandLine picks the command from the first word; for mirror, parseMirror walks the
 * rest, passing options to parseOption and collecting the other words as file names. Checks that
 * depend on several words wait until that walk is over, so options and files may be mixed in any
 * order, and chooseFormat comes last because it needs the output name. Results are written into
 * the caller's struct along the way, so its contents count only when no Failure is returned.
 */
#include "CommandLine.h"

#include <cstdlib>

#include "MemorySize.h"

// The header's extern declaration gives this const array external linkage; without that include it
// would be private to this file.
const char usageText[] =
    "usage: vorn mirror --direction horizontal|vertical|both [OPTIONS] INPUT OUTPUT\n"
    "       vorn mirror --help\n"
    "       vorn about\n"
    "       vorn demo [DIR]\n"
    "       vorn --version\n"
    "\n"
    "  mirror  mirrors INPUT through the Vorn2 filter into OUTPUT (see vorn mirror --help)\n"
    "  about   prints the About text\n"
    "  demo    mirrors a built-in sample picture all three ways into DIR (vorn-demo)\n"
    "\n"
    "exit codes: 0 success, 1 the filter reported an error, 2 usage, 5 an image could not\n"
    "be read or written, or not enough memory, 130 cancelled\n";

// The ranges and defaults quoted here are plain text, so a change to a check in parseOption has to
// be repeated here by hand.
const char mirrorUsageText[] =
    "usage: vorn mirror --direction horizontal|vertical|both [OPTIONS] INPUT OUTPUT\n"
    "\n"
    "Mirrors INPUT through the Vorn2 filter into OUTPUT. INPUT is any image file that\n"
    "libvips reads (PNG, TIFF, JPEG, WebP, GIF, HEIF, JPEG XL, PNM, ...), or - for standard\n"
    "input. OUTPUT's extension chooses its format (.png .tif .jpg .webp .gif .heic .avif .jxl\n"
    ".jp2 .ppm .pgm .pbm .pnm .pfm), or --format does; - writes standard output.\n"
    "\n"
    "  --direction D    horizontal: left-right; vertical: top-bottom; both: a half turn\n"
    "  --rect X,Y,W,H   filter only this rectangle: left X, top Y, width W, height H\n"
    "  --tile WxH       the host's tile suggestion: W columns by H rows\n"
    "  --format F       the output's format, e.g. png or tif (needed when OUTPUT is -)\n"
    "  --quality Q      1 to 100 for JPEG, WebP, HEIF, AVIF, JPEG XL, JPEG 2000 (default 90)\n"
    "  --lossless       lossless WebP, JPEG XL or JPEG 2000\n"
    "  --compression C  TIFF: none, lzw, deflate, zstd, packbits, jpeg, webp, ccittfax4 or\n"
    "                   jp2k (default: a TIFF input's own, else none); PNG: 0 to 9 (6)\n"
    "  --max-memory M   the most memory the run may need, e.g. 500M or 2G (default: the\n"
    "                   memory available when vorn starts)\n"
    "\n"
    "exit codes: 0 success, 1 the filter reported an error, 2 usage, 5 an image could not\n"
    "be read or written, or not enough memory, 130 cancelled\n";

namespace {

Failure usage(const std::string& subject, const std::string& what) {
    return Failure{exitUsage, subject, what};
}

// A whole decimal number in [low, high], nothing else.
bool parseNumber(const std::string& text, long low, long high, long* value) {
    // Six digits at most keep strtol far from overflow, even where long has 32 bits. The digit
    // test also refuses signs, spaces and decimals, which strtol alone would let through or stop
    // at.
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *value = std::strtol(text.c_str(), nullptr, 10);
    // The number is stored even when it is out of range, so callers must not use it after a false
    // return.
    return *value >= low && *value <= high;
}

// Splits "a<separator>b<separator>..." into exactly count numbers in [low, high].
bool parseNumbers(const std::string& text, char separator, size_t count, long low, long high,
                  long* values) {
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
        // The last field runs to the end of the text, so a surplus separator ends up inside it and
        // fails the digit test: "1,2,3,4,5" with count 4 gives "4,5" as its last field.
        size_t end = i + 1 < count ? text.find(separator, start) : text.size();
        // A missing separator has to be caught before substr, since end would then be npos and no
        // real field end.
        if (end == std::string::npos ||
            !parseNumber(text.substr(start, end - start), low, high, &values[i])) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// ".png" for "photo.png", "" when the last part of the name has no dot.
std::string extensionOf(const std::string& path) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a directory: in "out.d/photo" the dot is at 3 and the
    // slash at 5, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    return path.substr(dot);
}

// Handles the option at *at and leaves *at on the last word it used, so the caller's own increment
// moves on to the next unread word. A repeated option overwrites the earlier value.
std::optional<Failure> parseOption(const std::vector<std::string>& words, size_t* at,
                                   MirrorCommand* command) {
    const std::string& word = words[*at];
    bool takesValue = word == "--direction" || word == "--rect" || word == "--tile" ||
                      word == "--format" || word == "--quality" || word == "--compression" ||
                      word == "--max-memory";
    if (takesValue && *at + 1 >= words.size()) {
        return usage(word, "needs a value");
    }
    // The next word is taken as the value whatever it looks like, even if it starts with a dash.
    // The reference word still names the option after *at has moved.
    const std::string value = takesValue ? words[++*at] : "";
    long numbers[4];
    if (word == "--direction") {
        // These numbers are the ids of the direction dialog's buttons, which runFilter presses; 0
        // stands for no direction.
        command->direction = value == "horizontal" ? 1
                             : value == "vertical" ? 2
                             : value == "both"     ? 3
                                                   : 0;
        if (command->direction == 0) {
            return usage(word, "is horizontal, vertical or both, not '" + value + "'");
        }
    } else if (word == "--rect") {
        // The zero tests run only after parseNumbers has succeeded, and so has filled all four
        // numbers. Whether the rectangle fits the image is not known here.
        if (!parseNumbers(value, ',', 4, 0, 32767, numbers) || numbers[2] == 0 || numbers[3] == 0) {
            return usage(word, "takes X,Y,W,H: four whole numbers, W and H at least 1");
        }
        command->hasRect = true;
        command->rectX = int32_t(numbers[0]);
        command->rectY = int32_t(numbers[1]);
        command->rectWidth = int32_t(numbers[2]);
        command->rectHeight = int32_t(numbers[3]);
    } else if (word == "--tile") {
        // The upper bound is the largest int16_t, so the casts below lose nothing; 0 is refused
        // because it means no suggestion was given.
        if (!parseNumbers(value, 'x', 2, 1, 32767, numbers)) {
            return usage(word, "takes WxH: two whole numbers from 1 to 32767");
        }
        command->tileWidth = int16_t(numbers[0]);
        command->tileHeight = int16_t(numbers[1]);
    } else if (word == "--format") {
        // Both "png" and ".png" become ".png", the form extensionOf returns. An empty value
        // becomes ".", since reading index 0 of an empty string yields a null character.
        command->write.suffix = value[0] == '.' ? value : "." + value;
    } else if (word == "--quality") {
        if (!parseNumber(value, 1, 100, numbers)) {
            return usage(word, "takes a whole number from 1 to 100");
        }
        command->write.quality = int(numbers[0]);
        command->write.qualityGiven = true;
    } else if (word == "--compression") {
        // Kept unchecked for now, because the format it must suit may come from a later word;
        // chooseFormat checks it.
        command->write.compression = value;
    } else if (word == "--max-memory") {
        command->maxMemory = parseMemorySize(value);
        if (!command->maxMemory || *command->maxMemory == 0) {
            return usage(word, "takes an amount such as 800M or 2G, not '" + value + "'");
        }
    } else if (word == "--lossless") {
        command->write.lossless = true;
    } else {
        return usage(word, "unknown option (see vorn mirror --help)");
    }
    return std::nullopt;
}

// The output's format: --format, else the output name's extension.
std::optional<Failure> chooseFormat(MirrorCommand* command) {
    WriteSettings& write = command->write;
    if (write.suffix.empty()) {
        // Standard output has no name to take an extension from, so "-" without --format ends in
        // the refusal below.
        write.suffix = command->output == "-" ? "" : extensionOf(command->output);
        if (write.suffix.empty() || !writesSuffix(write.suffix)) {
            return usage(command->output,
                         "cannot tell the format of " + command->output +
                             " from its name: use an extension such as .png, .tif or .jpg, "
                             "or --format");
        }
    } else if (!writesSuffix(write.suffix)) {
        // The suffix came from --format and so starts with a dot, which substr(1) drops for the
        // message.
        return usage("--format", "vorn does not write " + write.suffix.substr(1) + " files");
    }
    if (!write.compression.empty()) {
        if (std::optional<std::string> problem =
                compressionProblem(write.suffix, write.compression)) {
            return usage("--compression", *problem);
        }
    }
    return std::nullopt;
}

std::optional<Failure> parseMirror(const std::vector<std::string>& words, MirrorCommand* command,
                                   bool* wantsHelp) {
    std::vector<std::string> files;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Help ends the walk at once, so a missing direction or file is no error, but a bad option
        // standing before it is still reported first.
        if (word == "--help" || word == "-h") {
            *wantsHelp = true;
            return std::nullopt;
        }
        // A lone "-" is a file name, meaning standard input or output; any longer word with a
        // leading dash is treated as an option.
        if (word.size() > 1 && word[0] == '-') {
            if (std::optional<Failure> problem = parseOption(words, &i, command)) {
                return problem;
            }
        } else {
            files.push_back(word);
        }
    }
    // Still 0 only if no --direction was met, as parseOption refuses unknown values.
    if (command->direction == 0) {
        return usage("mirror", "needs --direction (see vorn mirror --help)");
    }
    if (files.size() != 2) {
        return usage("mirror", "takes one INPUT and one OUTPUT file (see vorn mirror --help)");
    }
    command->input = files[0];
    command->output = files[1];
    return chooseFormat(command);
}

}  // namespace

std::optional<Failure> parseCommandLine(const std::vector<std::string>& words,
                                        ParsedCommand* parsed) {
    if (words.empty()) {
        return usage("usage", "no command given (see vorn --help)");
    }
    const std::string& command = words[0];
    if ((command == "--help" || command == "-h" || command == "help") && words.size() == 1) {
        parsed->kind = ParsedCommand::help;
        return std::nullopt;
    }
    if (command == "--version" && words.size() == 1) {
        parsed->kind = ParsedCommand::version;
        return std::nullopt;
    }
    if (command == "mirror") {
        bool wantsHelp = false;
        std::optional<Failure> problem = parseMirror(words, &parsed->mirrorCommand, &wantsHelp);
        // With help asked for, mirrorCommand may be only partly filled, so it is meaningful only
        // for the mirror kind.
        parsed->kind = wantsHelp ? ParsedCommand::mirrorHelp : ParsedCommand::mirror;
        return wantsHelp ? std::nullopt : problem;
    }
    if (command == "about" && words.size() == 1) {
        parsed->kind = ParsedCommand::about;
        return std::nullopt;
    }
    if (command == "demo" && words.size() <= 2) {
        parsed->kind = ParsedCommand::demo;
        // Without a second word the default directory set in ParsedCommand stays.
        if (words.size() == 2) {
            parsed->demoDirectory = words[1];
        }
        return std::nullopt;
    }
    // Known commands with too many words also end here, such as "about x", because their tests
    // above include the word count.
    return usage(command, "unknown command or extra words (see vorn --help)");
}
