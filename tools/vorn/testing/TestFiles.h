// Scratch files and tools for the vorn command's tests: a fresh folder per test, the command
// run as a separate process, and independent tools (ImageMagick, netpbm, the libtiff tools,
// exiftool) that make the inputs and read the results, so that no check goes through the
// command's own reading or writing.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostemu/Image.h"

struct Outcome {
    int exitCode;  // -1 when the process did not exit by itself
    std::string out;
    std::string err;
};

class ScratchDirectory : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const { return directory + "/" + name; }
    // The names in the folder, sorted.
    std::vector<std::string> entries() const;

    // Runs a shell command line in the folder, standard input from /dev/null.
    Outcome shell(const std::string& commandLine);
    // Runs vorn with these arguments (a shell word list).
    Outcome vorn(const std::string& arguments) { return shell(VORN_COMMAND " " + arguments); }
    // Runs a shell command in the folder; a tool that fails fails the test.
    std::string tool(const std::string& commandLine);
    // Every frame's pixels as ImageMagick reads them, as 16-bit RGBA.
    std::string pixelsOf(const std::string& name);
    // "" when two files hold the same pixels as ImageMagick reads them, else where they differ.
    std::string pixelDifference(const std::string& name, const std::string& reference);
    // ImageMagick's description of the file, e.g. identify("%[channels] %z", "out.png").
    std::string identify(const std::string& format, const std::string& name);
    // One tag as exiftool prints it, with -n (numbers, not words).
    std::string exif(const std::string& tag, const std::string& name);

    std::string directory;
};

// Words for the three directions, by the dialog's button number.
extern const char* const directionWords[4];
// The ImageMagick operator for each direction.
extern const char* const magickMirror[4];

// A random image of the given layout from a fixed seed.
hostemu::Image randomImage(int32_t width, int32_t height, int32_t planes, int32_t bytesPerSample,
                           uint32_t seed);

// A GIF of one-pixel frames, black and white, each a complete image.
std::string gifOfFrames(int frames);

// True for a message of exactly one line, as vorn's messages are.
bool isOneLine(const std::string& text);

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
