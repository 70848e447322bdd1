// The vorn command run as a user runs it, as a separate process: results compared with the
// plain whole-image mirror, and every error with its message and exit code.
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PictureFiles.h"
#include "TestFiles.h"
#include "testsupport/ReferenceMirror.h"

namespace {

// What one run left: both outputs in full, and the exit code, or -1 when the shell that system()
// started did not exit normally.
struct Outcome {
    int exitCode;
    std::string out;
    std::string err;
};

// Inputs are written into the scratch folder, and the command is then run through the shell with
// full paths, since the working directory stays that of the test program.
class CommandTest : public ScratchDirectory {
protected:
    Outcome vorn(const std::string& arguments) {
        // The arguments are pasted in unquoted, so the shell splits them at spaces and a path must
        // not contain any. Both outputs go to files, never to a terminal.
        std::string command = std::string(VORN_COMMAND) + " " + arguments + " >" +
                              path("stdout.txt") + " 2>" + path("stderr.txt") + " </dev/null";
        int status = std::system(command.c_str());
        Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(path("stdout.txt")),
                        readFile(path("stderr.txt"))};
        // The capture files go before the test looks around, so entries() can be compared with an
        // exact list.
        unlink(path("stdout.txt").c_str());
        unlink(path("stderr.txt").c_str());
        return outcome;
    }

    void writeInput(const std::string& name, const hostemu::Image& image, bool hasAlpha) {
        Picture picture;
        picture.image = image;
        picture.hasAlpha = hasAlpha;
        // The file format follows from the name alone, so the name must be one that formatForName
        // recognises.
        writePicture(path(name), *formatForName(name), picture);
    }
};

// The index is the direction number that referenceMirror takes too; entry 0 is a filler, so the
// loops run from 1 to 3.
const char* directionWords[] = {"", "horizontal", "vertical", "both"};

TEST_F(CommandTest, MirrorsEveryFormatAndDepthPixelForPixel) {
    const struct {
        const char* input;
        const char* output;
        int32_t planes, bytesPerSample;
        const char* extra;
    } cases[] = {
        {"rgba16.png", "out.png", 4, 2, ""}, {"rgba16.png", "tiled.png", 4, 2, "--tile 7x5"},
        {"gray8.png", "out.png", 1, 1, ""},  {"graya8.png", "out.png", 2, 1, "--tile 64x3"},
        {"rgb8.tif", "out.tif", 3, 1, ""},   {"gray16.tif", "out.tiff", 1, 2, "--tile 10x10"},
        {"rgb16.ppm", "out.ppm", 3, 2, ""},  {"gray8.pgm", "out.pgm", 1, 1, ""},
    };
    for (const auto& c : cases) {
        // The size does not divide evenly into the small tiles: with 7x5, 37 leaves 2 columns over
        // and 23 leaves 3 rows, so cut-off tiles at the edges are covered as well. The seed is
        // fixed, so a failure repeats.
        hostemu::Image image = randomImage(37, 23, c.planes, c.bytesPerSample, 12);
        // An even plane count means alpha here: 2 is gray with alpha and 4 is RGBA, while 1 and 3
        // have none.
        writeInput(c.input, image, c.planes % 2 == 0);
        for (int32_t direction = 1; direction <= 3; ++direction) {
            Outcome outcome = vorn(std::string("mirror --direction ") + directionWords[direction] +
                                   " " + c.extra + " " + path(c.input) + " " + path(c.output));
            // Stops the test on failure, because the output read next would be absent or left from
            // the previous direction.
            ASSERT_EQ(outcome.exitCode, 0) << c.input << ": " << outcome.err;
            EXPECT_EQ(outcome.err, "") << "no progress bar on a pipe";
            Picture result = readPicture(path(c.output));
            EXPECT_TRUE(result.image.samePixels(testsupport::referenceMirror(
                image, Rect{0, 0, int16(image.height()), int16(image.width())}, direction)))
                << c.input << " " << c.extra << " " << directionWords[direction];
        }
    }
}

TEST_F(CommandTest, NetpbmOutputMatchesAReaderOfItsOwn) {
    // Input and output both bypass the picture reader and writer used elsewhere in these tests, so
    // two matching mistakes in them cannot cancel out. Rect takes top, left, bottom, right, hence
    // 0, 0, 5, 8 for a picture 8 wide and 5 high.
    hostemu::Image image = randomImage(8, 5, 3, 1, 2);
    writePnmByHand(path("in.ppm"), image);
    ASSERT_EQ(vorn("mirror --direction both " + path("in.ppm") + " " + path("out.ppm")).exitCode,
              0);
    EXPECT_TRUE(readPnmByHand(path("out.ppm"))
                    .samePixels(testsupport::referenceMirror(image, Rect{0, 0, 5, 8}, 3)));
}

TEST_F(CommandTest, RectFiltersOnlyThatRectangle) {
    hostemu::Image image = randomImage(40, 30, 3, 1, 6);
    writeInput("in.png", image, false);
    Outcome outcome =
        vorn("mirror --direction both --rect 5,3,20,11 " + path("in.png") + " " + path("out.png"));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // left 5, top 3, width 20, height 11
    hostemu::Image expected = testsupport::referenceMirror(image, Rect{3, 5, 14, 25}, 3);
    EXPECT_TRUE(readPicture(path("out.png")).image.samePixels(expected));
}

TEST_F(CommandTest, UsageErrors) {
    writeInput("in.png", randomImage(10, 10, 1, 1, 1), false);
    std::string in = path("in.png");
    std::string out = path("out.png");
    // Each message is a fragment to be found anywhere in standard error. The rectangle 5,5,6,2 is
    // well formed but ends at column 5 + 6 = 11 of a picture 10 wide, whereas 1,2,0,3 is refused
    // for its zero width.
    const struct {
        std::string arguments;
        const char* message;
    } cases[] = {
        {"", "no command"},
        {"mirror " + in + " " + out, "needs --direction"},
        {"mirror --direction sideways " + in + " " + out, "horizontal, vertical or both"},
        {"mirror --direction both " + in, "one INPUT and one OUTPUT"},
        {"mirror --direction both --rect 1,2,3 " + in + " " + out, "--rect takes"},
        {"mirror --direction both --rect 1,2,0,3 " + in + " " + out, "--rect takes"},
        {"mirror --direction both --rect 5,5,6,2 " + in + " " + out, "reaches outside"},
        {"mirror --direction both --tile 0x4 " + in + " " + out, "--tile takes"},
        {"mirror --direction both --tile 40000x4 " + in + " " + out, "--tile takes"},
        {"mirror --direction both --fast " + in + " " + out, "unknown option"},
        {"mirror --direction both " + in + " " + path("out.jpg"), "cannot tell the format"},
        {"rotate", "unknown command"},
    };
    for (const auto& c : cases) {
        Outcome outcome = vorn(c.arguments);
        EXPECT_EQ(outcome.exitCode, 2) << c.arguments;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos)
            << c.arguments << ": " << outcome.err;
    }
    // The input is still the only file, so no refused command line created an output.
    EXPECT_EQ(entries(), (std::vector<std::string>{"in.png"}));
}

TEST_F(CommandTest, FileErrorsNameTheFileAndTouchNoOutput) {
    // The output exists beforehand, so that a run which fails after truncating or replacing it is
    // noticed.
    writeFile(path("out.png"), "an earlier result");
    writeFile(path("text.png"), "not an image at all");
    writeTiffDirectly(path("cmyk.tif"), randomImage(4, 4, 4, 1, 1), 5 /* separated */);
    // Only a header with no pixels behind it: the expected complaint is about the width, 40000
    // against a limit of 32767, not about missing data.
    writeFile(path("huge.pgm"), "P5 40000 2 255\n");
    const struct {
        const char* input;
        const char* cause;
    } cases[] = {
        {"missing.png", "No such file"},
        {"text.png", "not a PNG, TIFF, PGM or PPM"},
        {"cmyk.tif", "CMYK"},
        {"huge.pgm", "32767"},
    };
    for (const auto& c : cases) {
        Outcome outcome = vorn(std::string("mirror --direction vertical ") + path(c.input) + " " +
                               path("out.png"));
        EXPECT_EQ(outcome.exitCode, 5) << c.input;
        EXPECT_NE(outcome.err.find(path(c.input)), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find(c.cause), std::string::npos) << outcome.err;
        // Exactly one newline, so neither a library's own warning nor a second message may slip
        // in.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
    EXPECT_EQ(readFile(path("out.png")), "an earlier result");

    // Here the input is readable and the fault lies in the pairing: a picture with alpha is sent
    // to PGM. The listing below has no out.pgm, so the refusal must leave no partial file.
    writeInput("rgba.png", randomImage(4, 4, 4, 1, 1), true);
    Outcome outcome = vorn("mirror --direction both " + path("rgba.png") + " " + path("out.pgm"));
    EXPECT_EQ(outcome.exitCode, 5);
    EXPECT_NE(outcome.err.find("without alpha"), std::string::npos) << outcome.err;
    EXPECT_EQ(entries(), (std::vector<std::string>{"cmyk.tif", "huge.pgm", "out.png", "rgba.png",
                                                   "text.png"}));
}

TEST_F(CommandTest, ProgressBarOnlyOnATerminal) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "script(1) is needed to give the command a terminal";
    }
    // The expected text names six tiles for this 600 by 300 picture, so the size and that text
    // have to change together.
    writeInput("in.png", randomImage(600, 300, 3, 1, 1), false);
    // script runs the command on a pseudo-terminal and copies what it shows to its output.
    std::string command = "script -qec '" + std::string(VORN_COMMAND) +
                          " mirror --direction both " + path("in.png") + " " + path("out.png") +
                          "' /dev/null > " + path("terminal.txt");
    // With -e, script passes on the exit code of the command it ran, so 0 here means that vorn
    // succeeded too.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string shown = readFile(path("terminal.txt"));
    EXPECT_NE(shown.find("100% (6 of 6 tiles)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[####"), std::string::npos) << shown;
    // On a pipe the same run prints nothing (checked in every other test).
}

TEST_F(CommandTest, AboutPrintsTheAboutText) {
    Outcome outcome = vorn("about");
    EXPECT_EQ(outcome.exitCode, 0);
    // A find result of 0 requires the title to open the output, while the next check accepts its
    // sentence anywhere.
    EXPECT_EQ(outcome.out.find(std::string(24, ' ') + u8"Vorn    версия 2.0\n\n"), 0u);
    EXPECT_NE(outcome.out.find(u8"Учебный пример плагина для статьи"), std::string::npos);
}

TEST_F(CommandTest, DemoWritesTheSampleAndItsThreeMirrors) {
    Outcome outcome = vorn("demo " + path("demo"));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // The order matters twice: it is the order in which the command must list the files, and
    // indexes 1 to 3 are the direction numbers used below.
    const char* names[] = {"sample.png", "mirrored-horizontal.png", "mirrored-vertical.png",
                           "mirrored-both.png"};
    std::string listed;
    for (const char* name : names) {
        listed += path("demo") + "/" + name + "\n";
    }
    EXPECT_EQ(outcome.out, listed);
    hostemu::Image sample = readPicture(path("demo/sample.png")).image;
    Rect whole{0, 0, int16(sample.height()), int16(sample.width())};
    // If a mirror equalled the sample, a command that merely copied it would pass the comparisons
    // below.
    EXPECT_FALSE(sample.samePixels(testsupport::referenceMirror(sample, whole, 1)))
        << "the sample must not be symmetric";
    EXPECT_FALSE(sample.samePixels(testsupport::referenceMirror(sample, whole, 2)));
    for (int32_t direction = 1; direction <= 3; ++direction) {
        EXPECT_TRUE(readPicture(path("demo") + "/" + names[direction])
                        .image.samePixels(testsupport::referenceMirror(sample, whole, direction)))
            << names[direction];
        unlink((path("demo") + "/" + names[direction]).c_str());
    }
    // TearDown unlinks plain files and removes one folder, so the test has to empty and remove
    // this subfolder itself.
    unlink(path("demo/sample.png").c_str());
    rmdir(path("demo").c_str());
}

}  // namespace
