/*
 * Gives each test its own folder under /tmp and runs shell commands inside it, either keeping the
 * exit code and both outputs for the test to judge or requiring success and returning standard
 * output. The pixel, identify and exif helpers are all built on the second way, so a failing tool
 * is reported there. The free functions make inputs and move whole files in and out of strings.
 */
#include "testing/TestFiles.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// Both tables are indexed by the direction number, 1 to 3; entry 0 only fills the place. A half
// turn equals a flop followed by a flip.
const char* const directionWords[4] = {"", "horizontal", "vertical", "both"};
const char* const magickMirror[4] = {"", "-flop", "-flip", "-rotate 180"};

void ScratchDirectory::SetUp() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char name[] = "/tmp/vorn-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    directory = name;
}

void ScratchDirectory::TearDown() { std::filesystem::remove_all(directory); }

std::vector<std::string> ScratchDirectory::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::string name = entry.path().filename();
        // The capture files of shell() are not the test's own, so the listing leaves them out.
        if (name != "stdout.txt" && name != "stderr.txt") {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

Outcome ScratchDirectory::shell(const std::string& commandLine) {
    // The braces put the redirections around the whole command line, and the cd before them makes
    // the capture files land in the folder.
    std::string command =
        "cd " + directory + " && { " + commandLine + " ; } >stdout.txt 2>stderr.txt </dev/null";
    int status = std::system(command.c_str());
    Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(path("stdout.txt")),
                    readFile(path("stderr.txt"))};
    std::filesystem::remove(path("stdout.txt"));
    std::filesystem::remove(path("stderr.txt"));
    return outcome;
}

std::string ScratchDirectory::tool(const std::string& commandLine) {
    std::string command = "cd " + directory + " && (" + commandLine + ") 2>tool-errors.txt";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, got);
        }
        // pclose waits for the shell, so the error file is complete when a failure quotes it.
        int status = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << commandLine << ": " << readFile(path("tool-errors.txt"));
    }
    std::filesystem::remove(path("tool-errors.txt"));
    return output;
}

std::string ScratchDirectory::pixelsOf(const std::string& name) {
    return tool("convert '" + name + "' -depth 16 rgba:-");
}

std::string ScratchDirectory::pixelDifference(const std::string& name,
                                              const std::string& reference) {
    std::string pixels = pixelsOf(name), expected = pixelsOf(reference);
    if (pixels == expected) {
        return "";
    }
    // A pixel is four 16-bit samples, 8 bytes, so a first difference at byte 20 is reported as
    // pixel 2. When one file is a prefix of the other, the shorter length is the place.
    size_t at = 0;
    while (at < pixels.size() && at < expected.size() && pixels[at] == expected[at]) {
        ++at;
    }
    return name + " holds " + std::to_string(pixels.size() / 8) + " pixels, " + reference + " " +
           std::to_string(expected.size() / 8) + "; they differ from pixel " +
           std::to_string(at / 8) + " on";
}

std::string ScratchDirectory::identify(const std::string& format, const std::string& name) {
    return tool("identify -format '" + format + "' '" + name + "[0]'");
}

std::string ScratchDirectory::exif(const std::string& tag, const std::string& name) {
    std::string value = tool("exiftool -s3 -n -" + tag + " '" + name + "'");
    // For empty output find_last_not_of gives npos, and npos + 1 wraps to 0, which yields "".
    return value.substr(0, value.find_last_not_of('\n') + 1);
}

hostemu::Image randomImage(int32_t width, int32_t height, int32_t planes, int32_t bytesPerSample,
                           uint32_t seed) {
    hostemu::Image image(width, height, planes, bytesPerSample);
    image.fillRandom(seed);
    return image;
}

std::string gifOfFrames(int frames) {
    // The lengths are spelled out because the literals hold zero bytes, where a plain conversion
    // to string would stop.
    std::string gif =
        std::string("GIF89a\1\0\1\0\x80\0\0", 13) + std::string("\0\0\0\xff\xff\xff", 6);
    for (int frame = 0; frame < frames; ++frame) {
        gif += std::string("\x2c\0\0\0\0\1\0\1\0\0\2\2\x44\1\0", 15);
    }
    return gif + ";";
}

bool isOneLine(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n') == 1 && text.back() == '\n';
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that cannot be opened reads as "", just like an empty one.
    bytes << in.rdbuf();
    return bytes.str();
}
