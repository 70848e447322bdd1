// vorn-explain: draws the pictures of docs/how-it-works.md as SVG from recorded runs of the
// module through ENTRYPOINT on the host emulator.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GuidePictures.h"
#include "KernelPictures.h"
#include "SequencePicture.h"
#include "TilePicture.h"

namespace {

using explain::ExampleRun;

// The numbers reach the shell, and BadWordsAreUsageErrors compares against a literal 2, so a
// changed value breaks callers that test it. exitRunFailed is returned for an ExplainError, and
// exitWriteFailed when writeText reports false.
enum ExitCode { exitSuccess = 0, exitRunFailed = 1, exitUsage = 2, exitWriteFailed = 5 };

const char usage[] =
    "usage: vorn-explain guide DIR\n"
    "       vorn-explain tiles [OPTIONS] OUTPUT.svg\n"
    "       vorn-explain sequence [OPTIONS] OUTPUT.svg\n"
    "       vorn-explain kernels OUTPUT.svg\n"
    "       vorn-explain odd-stride OUTPUT.svg\n"
    "options: --direction horizontal|vertical|both  --image WxH  --rect X,Y,W,H  --tile WxH\n"
    "(--image without --rect filters the whole image)\n";

// Thrown by the parsing helpers and caught in main, which prints the message, then the usage text,
// and returns exitUsage. It has no base class, so a handler for std::exception would not catch it.
struct UsageError {
    std::string message;
};

// count whole numbers from least to 32767, separated by the given character.
std::vector<int32> numbersIn(const std::string& text, char separator, size_t count, int32 least) {
    std::vector<int32> numbers;
    // Splits at each separator and converts part by part: "300x200" with 'x' gives 300 and 200. A
    // trailing separator leaves start at the end of the text, so the last part is empty and is
    // refused below.
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        std::string part = text.substr(start, end == std::string::npos ? end : end - start);
        char* stop = nullptr;
        long value = std::strtol(part.c_str(), &stop, 10);
        // An empty part needs its own test, because strtol would give 0 with stop at the
        // terminator, which passes when least is 0. The test on stop refuses trailing characters
        // such as "12a". The upper limit keeps each number within int16, to which parseRun casts
        // tile sizes.
        if (part.empty() || *stop != '\0' || value < least || value > 32767) {
            throw UsageError{"not a valid value: " + text};
        }
        numbers.push_back(static_cast<int32>(value));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    // The count is checked only after every part has been converted, so "1,2,3" for --rect is
    // three good numbers and fails here.
    if (numbers.size() != count) {
        throw UsageError{"not a valid value: " + text};
    }
    return numbers;
}

Direction directionNamed(const std::string& word) {
    const char* words[] = {"horizontal", "vertical", "both"};
    // A word's index plus one is its Direction value, so "vertical" at index 1 gives 2. Reordering
    // the words would silently change what each one selects.
    for (Direction direction = 1; direction <= 3; ++direction) {
        if (word == words[direction - 1]) {
            return direction;
        }
    }
    throw UsageError{"unknown direction: " + word};
}

// The options of `tiles` and `sequence` over the guide's example, and the one output name.
ExampleRun parseRun(const std::vector<std::string>& words, ExampleRun run, std::string* output) {
    // run arrives by value holding the example's defaults, and each option overwrites its own
    // fields, so a repeated option takes its last value. The two flags are judged after the loop,
    // which lets --image and --rect come in either order.
    bool hasImage = false, hasRect = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // rfind with position 0 can match only at the start, which makes this a prefix test. Any
        // word without the prefix is taken as the output name, and an empty *output means that
        // none has been seen yet.
        if (word.rfind("--", 0) != 0) {
            if (!output->empty()) {
                throw UsageError{"one output file only"};
            }
            *output = word;
            continue;
        }
        if (i + 1 == words.size()) {
            throw UsageError{word + " needs a value"};
        }
        // The next word is consumed as the value whatever it looks like: in "--tile --image" the
        // value is "--image", which numbersIn then refuses.
        const std::string& value = words[++i];
        if (word == "--direction") {
            run.direction = directionNamed(value);
        } else if (word == "--image") {
            std::vector<int32> size = numbersIn(value, 'x', 2, 1);
            run.imageWidth = size[0];
            run.imageHeight = size[1];
            hasImage = true;
        } else if (word == "--tile") {
            std::vector<int32> size = numbersIn(value, 'x', 2, 1);
            run.tileWidth = static_cast<int16>(size[0]);
            run.tileHeight = static_cast<int16>(size[1]);
        } else if (word == "--rect") {
            std::vector<int32> corner = numbersIn(value, ',', 4, 0);
            // The option gives X,Y,W,H while Rect is top, left, bottom, right: 20,10,250,150
            // becomes {10, 20, 160, 270}.
            run.filterRect = Rect{static_cast<int16>(corner[1]), static_cast<int16>(corner[0]),
                                  static_cast<int16>(corner[1] + corner[3]),
                                  static_cast<int16>(corner[0] + corner[2])};
            hasRect = true;
            // X and Y may be 0, so numbersIn was called with a least value of 0 and lets a zero
            // width or height through to this test.
            if (corner[2] == 0 || corner[3] == 0) {
                throw UsageError{"--rect needs a width and a height"};
            }
        } else {
            throw UsageError{"unknown option: " + word};
        }
    }
    if (output->empty()) {
        throw UsageError{"no output file"};
    }
    // The example's rectangle belongs to the example's image; another image is filtered whole.
    if (hasImage && !hasRect) {
        run.filterRect = Rect{0, 0, 0, 0};
    }
    // This has to wait until all options are read, since --image may follow --rect. With --image
    // 100x100, the rectangle 50,50,100,10 has its right edge at 150 and is refused. The all-zero
    // rectangle for the whole image passes.
    if (run.filterRect.right > run.imageWidth || run.filterRect.bottom > run.imageHeight) {
        throw UsageError{"--rect reaches outside the image"};
    }
    return run;
}

std::string onlyOutput(const std::vector<std::string>& words) {
    // Serves the commands that take no options, including guide, where the one word is a
    // directory.
    if (words.size() != 1 || words[0].rfind("--", 0) == 0) {
        throw UsageError{"give one output file"};
    }
    return words[0];
}

bool writeText(const std::string& path, const std::string& text) {
    // Binary mode writes the text without newline translation, which matters because the tests
    // compare whole picture files.
    std::ofstream file(path, std::ios::binary);
    file << text;
    // Closing flushes what is still buffered and records a failure in the stream state. Testing
    // the stream only afterwards therefore covers a failed open, write or final flush with one
    // check.
    file.close();
    if (!file) {
        std::fprintf(stderr, "vorn-explain: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

int writeGuide(const std::vector<std::string>& words) {
    std::string directory = onlyOutput(words);
    std::error_code error;
    // The overload with an error code does not throw for a directory it cannot create. Such a
    // failure shows up as the first writeText returning false, and so as exitWriteFailed.
    std::filesystem::create_directories(directory, error);
    for (const explain::NamedPicture& picture : explain::guidePictures()) {
        // Stops at the first failure; pictures written before it stay in the directory.
        if (!writeText(directory + "/" + picture.fileName, picture.svg)) {
            return exitWriteFailed;
        }
    }
    return exitSuccess;
}

int run(const std::string& command, const std::vector<std::string>& words) {
    if (command == "guide") {
        return writeGuide(words);
    }
    std::string output;
    std::string svg;
    // Each branch finishes its drawing before writeText opens the output, so a usage error or a
    // failed run leaves an existing file untouched.
    if (command == "tiles") {
        ExampleRun example =
            parseRun(words, explain::tilePlanExample(directionHorizontal), &output);
        explain::RunSetup setup = explain::setupFor(example, false);
        svg = explain::tilePlanPicture(setup, explain::recordRun(setup));
    } else if (command == "sequence") {
        ExampleRun example = parseRun(words, explain::sequenceExample(), &output);
        explain::RunSetup setup = explain::setupFor(example, true);
        svg = explain::sequencePicture(setup, explain::recordRun(setup));
    } else if (command == "kernels") {
        output = onlyOutput(words);
        svg = explain::kernelRowsPicture();
    } else if (command == "odd-stride") {
        output = onlyOutput(words);
        svg = explain::oddStridePicture();
    } else {
        throw UsageError{"unknown command: " + command};
    }
    return writeText(output, svg) ? exitSuccess : exitWriteFailed;
}

}  // namespace

int main(int argc, char** argv) {
    // Without this test argv + 2 below would lie beyond argv + argc. With a command and no further
    // words the two are equal, and the vector is empty.
    if (argc < 2) {
        std::fputs(usage, stderr);
        return exitUsage;
    }
    try {
        return run(argv[1], std::vector<std::string>(argv + 2, argv + argc));
    } catch (const UsageError& error) {
        std::fprintf(stderr, "vorn-explain: %s\n%s", error.message.c_str(), usage);
        return exitUsage;
    } catch (const explain::ExplainError& error) {
        std::fprintf(stderr, "vorn-explain: %s\n", error.what());
        return exitRunFailed;
    }
}
