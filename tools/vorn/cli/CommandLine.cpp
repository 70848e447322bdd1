/*
 * Turns the words of a vorn command line into a ParsedCommand, or into the first Failure found,
 * and holds the two help texts. parseCommandLine chooses by the first word; for mirror,
 * parseMirror first splits the rest into options under their long names and file names, then
 * applies the options one by one to the MirrorCommand and BatchCommand inside the ParsedCommand.
 * Only then, with every option known, does it decide between one file and a batch and check the
 * settings as a whole. An empty optional means success throughout; after a Failure the
 * ParsedCommand may be half filled.
 */
#include "cli/CommandLine.h"

#include <strings.h>

#include <cstdlib>

#include "plan/MemorySize.h"

// The paragraph on exit codes stands in mirrorUsageText as well, so a change to the codes touches
// both texts.
const char usageText[] =
    "usage: vorn mirror -d horizontal|vertical|both [OPTIONS] INPUT OUTPUT\n"
    "       vorn mirror -d horizontal|vertical|both [OPTIONS] INPUT... -O DIR\n"
    "       vorn mirror -d horizontal|vertical|both [OPTIONS] --in-place INPUT...\n"
    "       vorn mirror --help\n"
    "       vorn about\n"
    "       vorn demo [DIR]\n"
    "       vorn --version\n"
    "\n"
    "  mirror  mirrors images through the Vorn2 filter (see vorn mirror --help)\n"
    "  about   prints the About text\n"
    "  demo    mirrors a built-in sample picture all three ways into DIR (vorn-demo)\n"
    "\n"
    "exit codes: 0 success, 1 the filter reported an error, 2 usage, 5 an image could not\n"
    "be read or written, or not enough memory, 130 cancelled\n";

// Plain text that nothing ties to the parser: an option added to mirrorOptions, or a range changed
// in parseOption, has to be written here by hand too.
const char mirrorUsageText[] =
    "usage: vorn mirror -d horizontal|vertical|both [OPTIONS] INPUT OUTPUT\n"
    "       vorn mirror -d horizontal|vertical|both [OPTIONS] INPUT... -O DIR\n"
    "       vorn mirror -d horizontal|vertical|both [OPTIONS] --in-place INPUT...\n"
    "\n"
    "Mirrors INPUT through the Vorn2 filter into OUTPUT. INPUT is any image file that\n"
    "libvips reads (PNG, TIFF, JPEG, WebP, GIF, HEIF, AVIF, JPEG XL, JPEG 2000, PNM, PFM, ...),\n"
    "or - for standard input. OUTPUT's extension chooses its format (.png .tif .tiff .jpg .jpeg\n"
    ".jfif .webp .gif .heic .heif .avif .jxl .jp2 .ppm .pgm .pbm .pnm .pfm), or --format does;\n"
    "- writes standard output.\n"
    "With --output-dir, every INPUT is mirrored into DIR under its own name; a folder as INPUT\n"
    "means the images directly in it. With --in-place, every INPUT is replaced.\n"
    "\n"
    "  -d, --direction D    horizontal: left-right; vertical: top-bottom; both: a half turn\n"
    "                       (h, v and b for short)\n"
    "  --rect X,Y,W,H       filter only this rectangle: left X, top Y, width W, height H\n"
    "  --tile WxH           the host's tile suggestion: W columns by H rows\n"
    "  --format F           the output's format, e.g. png or tif (needed when OUTPUT is -);\n"
    "                       an OUTPUT extension of another format is refused\n"
    "  --quality Q          1 to 100 for JPEG, WebP, HEIF, AVIF, JPEG XL, JPEG 2000, and TIFF\n"
    "                       with --compression jpeg or webp or a TIFF input's own JPEG or WebP\n"
    "                       compression (default: a JPEG's or JPEG-compressed TIFF's own, else\n"
    "                       90; JPEG 2000's writer has a scale of its own, default 48)\n"
    "  --lossless           lossless WebP, JPEG XL, JPEG 2000, or TIFF's WebP compression\n"
    "                       (PNG, PNM and TIFF otherwise always are)\n"
    "  --reencode           a JPEG into JPEG through the filter, decoded and encoded again\n"
    "  --compression C      TIFF: none, lzw, deflate, zstd, packbits, jpeg, webp or ccittfax4\n"
    "                       (default: a TIFF input's own, else none); PNG: 0 to 9 (6)\n"
    "  --max-memory M       the most memory the run (a whole batch) may need, e.g. 500M or 2G\n"
    "                       (default: the memory available when vorn starts)\n"
    "  -n, --no-clobber     leave an existing output as it is and report it as skipped\n"
    "  -q, --quiet          errors only: no progress, notices or summary\n"
    "  -O, --output-dir DIR mirror every INPUT into DIR under its own name (made if missing)\n"
    "  --in-place           replace every INPUT with its mirror\n"
    "  -r, --recursive      a folder as INPUT means its whole tree, repeated under DIR\n"
    "  --parents            make DIR's missing parent folders too\n"
    "  -j, --jobs N         mirror N files at once (default: up to one per core)\n"
    "  --files-from FILE    mirror the files and folders named in FILE too, one a line\n"
    "                       (- for standard input); each keeps its folders under DIR\n"
    "  -0, --null           the names in FILE end with a NUL byte (find -print0), not a\n"
    "                       newline: the only way to list names that hold a newline\n"
    "  --shard K/N          mirror only part K of N of all the inputs, e.g. 2/8 (a task of\n"
    "                       a cluster's array job)\n"
    "  --report FILE        a JSON line for each input file as it ends (- for standard\n"
    "                       output)\n"
    "  --                   ends the options: what follows are files, even if named -x.png\n"
    "\n"
    "Options that take a value also take it joined by =, as in --format=png. An option the\n"
    "output's format cannot honour (--quality for PNG, --lossless for JPEG, --compression for\n"
    "WebP, --reencode for anything but JPEG) is a usage error, never passed over; a batch is\n"
    "refused so before any file starts when any of its outputs cannot honour one. A batch goes\n"
    "on past a file that fails and ends with a summary line.\n"
    "\n"
    "A JPEG mirrored into JPEG, whole and with no --quality, --tile or --reencode, is mirrored\n"
    "losslessly: its 8x8 blocks are moved as jpegtran moves them, its orientation tag applied\n"
    "and every marker kept, and the filter module does not run. Where the mirrored side is not\n"
    "a whole number of the file's MCUs (8, 16 or 32 pixels), or the input is a stream, it goes\n"
    "through the filter at the input's quality, and a line says so.\n"
    "\n"
    "exit codes: 0 success, 1 the filter reported an error, 2 usage, 5 an image could not\n"
    "be read or written, or not enough memory, 130 cancelled\n";

namespace {

// Keeps the word at fault apart from the explanation, which is why the messages below start in
// mid-sentence, as in "needs a value".
Failure usage(const std::string& subject, const std::string& what) {
    return Failure{exitUsage, subject, what};
}

// A whole decimal number in [low, high], nothing else.
bool parseNumber(const std::string& text, long low, long high, long* value) {
    // Six digits at most keep strtol far from overflow, so it needs no errno check. The digit test
    // also refuses signs and spaces, which strtol would accept. "007" passes as 7, and 999999 is
    // the largest number that can be read.
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *value = std::strtol(text.c_str(), nullptr, 10);
    // The number is stored before its range is checked, so a caller may use *value only after
    // true.
    return *value >= low && *value <= high;
}

// Splits "a<separator>b<separator>..." into exactly count numbers in [low, high].
bool parseNumbers(const std::string& text, char separator, size_t count, long low, long high,
                  long* values) {
    // For "2/8" the first round reads "2" up to the slash and moves start to 2, and the last round
    // reads "8" up to the end.
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
        // The last number takes all the text that is left, so a separator too many lands in it and
        // parseNumber refuses it: of "1,2,3,4,5" read as four numbers, the last would be "4,5".
        // With a separator too few, find gives npos.
        size_t end = i + 1 < count ? text.find(separator, start) : text.size();
        if (end == std::string::npos ||
            !parseNumber(text.substr(start, end - start), low, high, &values[i])) {
            return false;
        }
        // A separator at the very end puts start at text.size(), which substr still allows; the
        // empty piece is then refused by parseNumber.
        start = end + 1;
    }
    return true;
}

// ".png" for "photo.png", "" when the last part of the name has no dot.
std::string extensionOf(const std::string& path) {
    // The dot stays in the result, as WriteSettings' suffix has one too. Only the last dot counts,
    // so "a.tar.png" gives ".png", and a dot before the last slash belongs to a folder:
    // "set.v2/photo" gives "".
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    return path.substr(dot);
}

// An option as the user may spell it: the long form, with "--name value" or "--name=value";
// the short form, bundled ("-qn") and with its value attached or not ("-j4", "-j 4").
struct OptionSpelling {
    // The long form with its dashes, the name by which the option goes once the words are split.
    const char* name;
    char letter;  // 0: no short form
    bool takesValue;
    bool perFile;  // passed on to each file's own run in a batch
};

// The splitting recognises options by this table alone, while parseOption and the two functions it
// hands on to give them their effect. A new row needs a branch there, because a name that none of
// them knows is passed over without an error. --max-memory is not passed on to each file, since it
// limits the whole batch.
const OptionSpelling mirrorOptions[] = {
    {"--direction", 'd', true, true},   {"--rect", 0, true, true},
    {"--tile", 0, true, true},          {"--format", 0, true, true},
    {"--quality", 0, true, true},       {"--compression", 0, true, true},
    {"--lossless", 0, false, true},     {"--max-memory", 0, true, false},
    {"--reencode", 0, false, true},     {"--output-dir", 'O', true, false},
    {"--in-place", 0, false, false},    {"--recursive", 'r', false, false},
    {"--parents", 0, false, false},     {"--jobs", 'j', true, false},
    {"--no-clobber", 'n', false, true}, {"--quiet", 'q', false, true},
    {"--help", 'h', false, false},      {"--files-from", 0, true, false},
    {"--null", '0', false, false},      {"--shard", 0, true, false},
    {"--report", 0, true, false},
};

// Options that only mean something for a batch.
const char* const batchOnlyOptions[] = {"--recursive", "--parents", "--jobs",  "--files-from",
                                        "--null",      "--shard",   "--report"};

// Names match only in full, so --dir is not taken for --direction. The pointer is into the static
// table and stays valid.
const OptionSpelling* spellingNamed(const std::string& name) {
    for (const OptionSpelling& spelling : mirrorOptions) {
        if (name == spelling.name) {
            return &spelling;
        }
    }
    return nullptr;
}

// The '0' of --null is the character for the digit, not the 0 that marks a row without a short
// form.
const OptionSpelling* spellingLettered(char letter) {
    for (const OptionSpelling& spelling : mirrorOptions) {
        if (letter == spelling.letter) {
            return &spelling;
        }
    }
    return nullptr;
}

// The value is "" for an option that takes none, but also for one given as --report= with nothing
// behind it, so the parsers that cannot use an empty value check for it themselves.
struct GivenOption {
    std::string name;  // the long form
    std::string value;
};

Failure unknownOption(const std::string& word) {
    return usage(word, "unknown option (see vorn mirror --help)");
}

// *at is the index of the option's word. When the value is the next word, *at moves onto it, so
// that the loop in splitWords steps past both.
std::optional<Failure> splitLongOption(const std::vector<std::string>& words, size_t* at,
                                       std::vector<GivenOption>* options) {
    const std::string& word = words[*at];
    size_t equals = word.find('=');
    // Only the first = splits: --report=a=b.jsonl has the value "a=b.jsonl". Without any =, equals
    // is npos and substr returns the whole word.
    std::string name = word.substr(0, equals);
    const OptionSpelling* spelling = spellingNamed(name);
    if (spelling == nullptr) {
        return unknownOption(name);
    }
    if (!spelling->takesValue) {
        // This tests for the = itself, not for a value behind it, so --quiet= is refused as well.
        if (equals != std::string::npos) {
            return usage(name, "takes no value");
        }
        options->push_back({name, ""});
    } else if (equals != std::string::npos) {
        options->push_back({name, word.substr(equals + 1)});
    } else if (*at + 1 < words.size()) {
        // The next word is the value whatever it looks like. This lets --report - name standard
        // output, and it also means that --output-dir --quiet names a folder "--quiet".
        options->push_back({name, words[++*at]});
    } else {
        return usage(name, "needs a value");
    }
    return std::nullopt;
}

// Reads one word of bundled letters and moves *at onto the next word when the last letter takes
// its value from there. "-qnj4" gives --quiet, --no-clobber and --jobs with "4".
std::optional<Failure> splitShortOptions(const std::vector<std::string>& words, size_t* at,
                                         std::vector<GivenOption>* options) {
    const std::string word = words[*at];
    for (size_t i = 1; i < word.size(); ++i) {
        std::string shortName = std::string("-") + word[i];
        const OptionSpelling* spelling = spellingLettered(word[i]);
        if (spelling == nullptr) {
            return usage(shortName,
                         "unknown option (see vorn mirror --help; put -- before files whose "
                         "names start with -)");
        }
        if (!spelling->takesValue) {
            // An option without a value lets the loop go on to the next letter; one with a value
            // ends the word, as the rest of it is that value.
            options->push_back({spelling->name, ""});
        } else if (i + 1 < word.size()) {
            // Everything after the letter is the value, even letters that are options themselves:
            // "-dh" is --direction h and asks for no help. An = is not skipped, so "-j=4" gives
            // "=4", which --jobs then refuses.
            options->push_back({spelling->name, word.substr(i + 1)});
            return std::nullopt;
        } else if (*at + 1 < words.size()) {
            options->push_back({spelling->name, words[++*at]});
            return std::nullopt;
        } else {
            return usage(shortName, "needs a value");
        }
    }
    return std::nullopt;
}

// Sorts the words after the command into options and file names: "--" ends the options, and
// "-" alone is a file (standard input or output).
std::optional<Failure> splitWords(const std::vector<std::string>& words,
                                  std::vector<GivenOption>* options,
                                  std::vector<std::string>* files) {
    bool optionsEnded = false;
    // Starts at 1 because words[0] is the command itself. i is handed to the split functions by
    // address, as they may use up the word after the option.
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Files and options may be mixed, as in "in.png -d h out.png". The length test sends "-"
        // to the files, and an empty word too, before word[1] is looked at below. After "--"
        // everything is a file, a second "--" included.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            files->push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (std::optional<Failure> problem = word[1] == '-'
                                                        ? splitLongOption(words, &i, options)
                                                        : splitShortOptions(words, &i, options)) {
            return problem;
        }
    }
    return std::nullopt;
}

// Both is 3, and 0 stands for no direction: parseOption refuses a word that gives 0, and
// parseMirror takes a 0 left at the end as --direction not given. Case counts, so "H" gives 0.
int32_t directionNamed(const std::string& word) {
    if (word == "horizontal" || word == "h") {
        return 1;
    }
    if (word == "vertical" || word == "v") {
        return 2;
    }
    return word == "both" || word == "b" ? 3 : 0;
}

// The options that share a batch out among many runs, and tell programs what each file became.
std::optional<Failure> parseClusterOption(const GivenOption& option, BatchCommand* batch) {
    // The last of the three option parsers. A name that matches no branch falls through to
    // success; --help never comes this far, since parseMirror returns before any option is
    // applied.
    const std::string& word = option.name;
    const std::string& value = option.value;
    long numbers[2];
    if (word == "--files-from" || word == "--report") {
        bool list = word == "--files-from";
        std::string& file = list ? batch->fileList : batch->reportFile;
        // A name already stored means the option was given before, which holds because an empty
        // name is refused just below. Most other options may be repeated, and the last one wins.
        if (!file.empty()) {
            return usage(word, "is given twice: it takes one file");
        }
        if (value.empty()) {
            return usage(word, list ? "needs a file (- for standard input)"
                                    : "needs a file (- for standard output)");
        }
        file = value;
    } else if (word == "--null") {
        batch->nullSeparated = true;
    } else if (word == "--shard") {
        // The numbers are compared only after parseNumbers succeeded, since otherwise they may be
        // unset. "0/8" fails on the range and "9/8" on the comparison; "8/8" is the last part. The
        // limit of 999999 is the most that parseNumber's six digits can hold.
        if (!parseNumbers(value, '/', 2, 1, 999999, numbers) || numbers[0] > numbers[1]) {
            return usage(word,
                         "takes K/N, part K of N: whole numbers with 1 <= K <= N, such as "
                         "2/8, not '" +
                             value + "'");
        }
        // The index stays counted from 1, as the user wrote it.
        batch->shardIndex = uint32_t(numbers[0]);
        batch->shardCount = uint32_t(numbers[1]);
    }
    return std::nullopt;
}

std::optional<Failure> parseBatchOption(const GivenOption& option, BatchCommand* batch) {
    const std::string& word = option.name;
    long jobs = 0;
    if (word == "--output-dir") {
        // An empty outputFolder means "not given" to parseMirror and checkBatch, so an empty value
        // must not get through here.
        if (option.value.empty()) {
            return usage(word, "needs a folder");
        }
        batch->outputFolder = option.value;
    } else if (word == "--in-place") {
        batch->inPlace = true;
    } else if (word == "--recursive") {
        batch->recursive = true;
    } else if (word == "--parents") {
        batch->makeParents = true;
    } else if (word == "--jobs") {
        if (!parseNumber(option.value, 1, 1024, &jobs)) {
            return usage(word, "takes a whole number from 1 to 1024");
        }
        batch->jobs = int(jobs);
    } else {
        return parseClusterOption(option, batch);
    }
    return std::nullopt;
}

// Applies one option, and hands a name it does not know to parseBatchOption, which hands it on to
// parseClusterOption in turn. Only the value itself is checked here; what depends on other options
// waits until all are read, so their order on the command line does not matter.
std::optional<Failure> parseOption(const GivenOption& option, MirrorCommand* command,
                                   BatchCommand* batch) {
    const std::string& word = option.name;
    const std::string& value = option.value;
    long numbers[4];
    if (word == "--direction") {
        command->direction = directionNamed(value);
        if (command->direction == 0) {
            return usage(word, "is horizontal, vertical or both (h, v, b), not '" + value + "'");
        }
    } else if (word == "--rect") {
        // X and Y may be 0, so the shared range starts there and W and H need tests of their own.
        // Those come after parseNumbers in the condition, because numbers is unset until it
        // succeeds.
        if (!parseNumbers(value, ',', 4, 0, 32767, numbers) || numbers[2] == 0 || numbers[3] == 0) {
            return usage(word, "takes X,Y,W,H: four whole numbers, W and H at least 1");
        }
        command->hasRect = true;
        command->rectX = int32_t(numbers[0]);
        command->rectY = int32_t(numbers[1]);
        command->rectWidth = int32_t(numbers[2]);
        command->rectHeight = int32_t(numbers[3]);
    } else if (word == "--tile") {
        if (!parseNumbers(value, 'x', 2, 1, 32767, numbers)) {
            return usage(word, "takes WxH: two whole numbers from 1 to 32767");
        }
        // 32767 is the largest int16_t, so the range checked above keeps both casts exact.
        command->tileWidth = int16_t(numbers[0]);
        command->tileHeight = int16_t(numbers[1]);
    } else if (word == "--format") {
        // Both "png" and ".png" end as ".png". An empty value is read as '\0' at index 0 and ends
        // as ".", so it still differs from an empty suffix, which means that no --format was
        // given.
        command->write.suffix = value[0] == '.' ? value : "." + value;
    } else if (word == "--quality") {
        if (!parseNumber(value, 1, 100, numbers)) {
            return usage(word, "takes a whole number from 1 to 100");
        }
        command->write.quality = int(numbers[0]);
        // Set beside the number so that a quality the user asked for can be told from a default.
        command->write.qualityGiven = true;
    } else if (word == "--compression") {
        // Kept as written, since whether it fits depends on the output's format, which a later
        // option may still set.
        command->write.compression = value;
    } else if (word == "--max-memory") {
        command->maxMemory = parseMemorySize(value);
        // An amount of zero is refused like text that parseMemorySize cannot read.
        if (!command->maxMemory || *command->maxMemory == 0) {
            return usage(word, "takes an amount such as 800M or 2G, not '" + value + "'");
        }
    } else if (word == "--lossless") {
        command->write.lossless = true;
    } else if (word == "--reencode") {
        command->write.reencode = true;
    } else if (word == "--quiet") {
        command->quiet = true;
    } else if (word == "--no-clobber") {
        command->noClobber = true;
    } else {
        return parseBatchOption(option, batch);
    }
    return std::nullopt;
}

// The output's format: --format, else the output name's extension.
std::optional<Failure> chooseFormat(MirrorCommand* command) {
    // Runs after command->output is set, as the name either gives the format or is checked against
    // --format. "--format png" with "out.tif" is refused, while an extension vorn does not write
    // contradicts nothing, and --format decides.
    WriteSettings& write = command->write;
    if (write.suffix.empty()) {
        if (command->output == "-") {
            return usage("-",
                         "standard output has no name to tell its format by: give --format, "
                         "such as --format png");
        }
        write.suffix = extensionOf(command->output);
        if (write.suffix.empty()) {
            return usage(command->output,
                         "cannot tell the format of " + command->output +
                             " from its name: use an extension such as .png, .tif or .jpg, "
                             "or --format");
        }
        // Checked apart from the empty extension above, so that the message can name the format
        // that vorn does not write.
        if (!writesSuffix(write.suffix)) {
            return usage(command->output, notWrittenWords(write.suffix) +
                                              ": name the output .png, .tif, .jpg or another "
                                              "format vorn writes, or give --format");
        }
    } else if (!writesSuffix(write.suffix)) {
        return usage("--format", notWrittenWords(write.suffix));
    } else if (std::string named = extensionOf(command->output);
               writesSuffix(named) && !namesSameFormat(named, write.suffix)) {
        // Else the file's name would say one format and its bytes another.
        return usage(command->output, "the name says " + writerNameFor(named) +
                                          " and --format says " + writerNameFor(write.suffix) +
                                          ": drop --format or rename the output");
    } else if (strcasecmp(write.suffix.c_str(), ".pnm") == 0 && writesSuffix(named)) {
        write.suffix = named;  // --format pnm into out.pgm: the name says which of the three
    }
    // Reached only with a suffix vorn writes, so the options are judged against a settled format.
    // Standard output is passed as "", as it has no file name.
    return optionProblem(write, command->output == "-" ? "" : command->output);
}

// The checks a batch's settings need before any file is looked at.
std::optional<Failure> checkBatch(const MirrorCommand& command, const BatchCommand& batch) {
    // parseMirror comes here only when one of these two is given; with both refused, exactly one
    // of them holds for the rest of the batch.
    if (batch.inPlace && !batch.outputFolder.empty()) {
        return usage("--in-place", "replaces each input, so it takes no --output-dir");
    }
    if (batch.inPlace && !command.write.suffix.empty()) {
        return usage("--in-place", "keeps each file's format: use --output-dir DIR with --format");
    }
    if (batch.inPlace && command.noClobber) {
        return usage("--no-clobber", "would leave every input as it is with --in-place");
    }
    // A list alone is enough. The list is not opened here, so one that names no files passes this
    // check.
    if (batch.inputs.empty() && batch.fileList.empty()) {
        return usage("mirror", "needs at least one INPUT (see vorn mirror --help)");
    }
    if (batch.nullSeparated && batch.fileList.empty()) {
        return usage("--null", "tells how the names in --files-from FILE end: give that too");
    }
    // Only names from the command line are looked at. "--files-from -" is kept in fileList and is
    // not affected.
    for (const std::string& input : batch.inputs) {
        if (input == "-") {
            return usage("-", "standard input cannot be one of a batch's inputs");
        }
    }
    const WriteSettings& write = command.write;
    // Without --format there is no single format to check yet, as each output may have its own.
    if (!write.suffix.empty() && !writesSuffix(write.suffix)) {
        return usage("--format", notWrittenWords(write.suffix));
    }
    // Each output's own format is checked once the batch's files are known (see BatchPlan.h).
    return write.suffix.empty() ? std::nullopt : optionProblem(write, "");
}

std::optional<Failure> parseMirror(const std::vector<std::string>& words, ParsedCommand* parsed) {
    std::vector<GivenOption> options;
    std::vector<std::string> files;
    if (std::optional<Failure> problem = splitWords(words, &options, &files)) {
        return problem;
    }
    // Help is looked for before any value is parsed, so "--rect x --help" shows the help. An
    // unknown option or a missing value has already failed in splitWords, and a --help after "--"
    // is a file.
    for (const GivenOption& option : options) {
        if (option.name == "--help") {
            parsed->kind = ParsedCommand::mirrorHelp;
            return std::nullopt;
        }
    }
    MirrorCommand* command = &parsed->mirrorCommand;
    BatchCommand* batch = &parsed->batchCommand;
    for (const GivenOption& option : options) {
        if (std::optional<Failure> problem = parseOption(option, command, batch)) {
            return problem;
        }
        // Never null: the split functions store only names found in the table.
        const OptionSpelling* spelling = spellingNamed(option.name);
        if (spelling->perFile) {
            // Rebuilt from the long names, with each value as a word of its own: "-qd h -j 2"
            // gives --quiet, --direction, h, and leaves out --jobs. A repeated option is added
            // each time in the order given, so reading the list by these same rules ends at the
            // same last value.
            batch->fileOptions.push_back(option.name);
            if (spelling->takesValue) {
                batch->fileOptions.push_back(option.value);
            }
        }
    }
    if (command->direction == 0) {
        return usage("mirror", "needs --direction (see vorn mirror --help)");
    }
    // In a batch every file name is an input, the last one too, whereas a single run takes its
    // second name as the output.
    if (batch->inPlace || !batch->outputFolder.empty()) {
        parsed->kind = ParsedCommand::mirrorBatch;
        batch->inputs = files;
        return checkBatch(*command, *batch);
    }
    // Goes through the options as given, not the fields they set, so --jobs is refused here
    // whatever its value. A short -r is reported as --recursive, since only long names are kept.
    for (const GivenOption& option : options) {
        for (const char* batchOnly : batchOnlyOptions) {
            if (option.name == batchOnly) {
                return usage(option.name, "works on a batch: add --output-dir DIR or --in-place");
            }
        }
    }
    if (files.size() != 2) {
        return usage("mirror",
                     "takes one INPUT and one OUTPUT file, or INPUT... with --output-dir DIR or "
                     "--in-place (see vorn mirror --help)");
    }
    parsed->kind = ParsedCommand::mirror;
    // Both names are stored before chooseFormat is called, because it reads the output's name.
    command->input = files[0];
    command->output = files[1];
    return chooseFormat(command);
}

}  // namespace

// The caller passes the words after the program's own name, so words[0] is the command. On success
// parsed->kind says which command it is and which other fields count.
std::optional<Failure> parseCommandLine(const std::vector<std::string>& words,
                                        ParsedCommand* parsed) {
    if (words.empty()) {
        return usage("usage", "no command given (see vorn --help)");
    }
    const std::string& command = words[0];
    // The commands that take no words match only when they stand alone; "help mirror" falls
    // through to the failure at the end.
    if ((command == "--help" || command == "-h" || command == "help") && words.size() == 1) {
        parsed->kind = ParsedCommand::help;
        return std::nullopt;
    }
    if ((command == "--version" || command == "-V") && words.size() == 1) {
        parsed->kind = ParsedCommand::version;
        return std::nullopt;
    }
    if (command == "mirror") {
        // Passes on all the words, the command included, which is why splitWords starts at the
        // second.
        return parseMirror(words, parsed);
    }
    if (command == "about" && words.size() == 1) {
        parsed->kind = ParsedCommand::about;
        return std::nullopt;
    }
    if (command == "demo" && words.size() <= 2) {
        parsed->kind = ParsedCommand::demo;
        // Without DIR, demoDirectory keeps the value it came with.
        if (words.size() == 2) {
            parsed->demoDirectory = words[1];
        }
        return std::nullopt;
    }
    return usage(command, "unknown command or extra words (see vorn --help)");
}
