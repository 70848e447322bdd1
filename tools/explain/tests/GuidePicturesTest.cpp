// The guide's pictures as committed are the ones the current code draws, and vorn-explain,
// run as a separate process, draws what its options ask for.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "GuidePictures.h"
#include "SvgShapes.h"
#include "TilePicture.h"

namespace {

namespace fs = std::filesystem;

class GuidePicturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep tests apart when they run at the same
        // time in separate processes.
        scratch_ = fs::temp_directory_path() /
                   ("vorn-explain-test-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(scratch_);
    }
    void TearDown() override { fs::remove_all(scratch_); }

    std::string path(const std::string& name) const { return (scratch_ / name).string(); }

    // The command's exit code; its output goes to files in the scratch directory.
    int explain(const std::string& arguments) {
        // The line goes through a shell, which splits the arguments and performs the redirections.
        // Each call overwrites both files, so stderr.txt has to be read before the next call.
        std::string command = std::string(VORN_EXPLAIN_COMMAND) + " " + arguments + " >" +
                              path("stdout.txt") + " 2>" + path("stderr.txt");
        int status = std::system(command.c_str());
        // std::system returns a wait status, not the exit code, so the code has to be unpacked. A
        // command ended by a signal gives -1, which equals none of the expected codes.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path scratch_;
};

std::set<std::string> svgFilesIn(const fs::path& directory) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        if (entry.path().extension() == ".svg") {
            // Bare file names are kept so that sets taken from two different directories can be
            // compared.
            names.insert(entry.path().filename().string());
        }
    }
    return names;
}

TEST_F(GuidePicturesTest, CommittedPicturesAreTheOnesTheCodeDraws) {
    ASSERT_EQ(explain("guide " + path("pictures")), 0) << readFile(path("stderr.txt"));
    std::set<std::string> drawn = svgFilesIn(path("pictures"));
    std::set<std::string> committed = svgFilesIn(VORN_GUIDE_PICTURES);
    // Comparing the sets finds both a new picture that was not committed and a committed one that
    // is no longer drawn; the loop below alone would miss the second.
    EXPECT_EQ(drawn, committed) << "regenerate them with scripts/pictures.sh";
    for (const std::string& name : drawn) {
        // EXPECT_TRUE over == keeps two whole SVG texts out of the failure message.
        EXPECT_TRUE(readFile(path("pictures/" + name)) ==
                    readFile(std::string(VORN_GUIDE_PICTURES) + "/" + name))
            << name << " is stale: regenerate it with scripts/pictures.sh";
    }
}

TEST_F(GuidePicturesTest, TheGuideShowsEveryPicture) {
    std::string guide = readFile(VORN_GUIDE);
    // readFile gives an empty text for a file it cannot open, so this tells an unreadable guide
    // apart from a missing picture link.
    ASSERT_FALSE(guide.empty());
    for (const explain::NamedPicture& picture : explain::guidePictures()) {
        // The closing parenthesis of the Markdown link is part of the search, so the file name has
        // to match up to its end.
        EXPECT_NE(guide.find("images/how-it-works/" + picture.fileName + ")"), std::string::npos)
            << picture.fileName;
    }
}

TEST_F(GuidePicturesTest, TilesCommandDrawsTheRunItsOptionsDescribe) {
    ASSERT_EQ(explain("tiles --image 300x200 --rect 20,10,250,150 --tile 100x64 --direction both " +
                      path("tiles.svg")),
              0)
        << readFile(path("stderr.txt"));
    // The same run as on the command line: X,Y,W,H of 20,10,250,150 turns into top 10, left 20,
    // bottom 160, right 270.
    explain::ExampleRun example{300, 200, Rect{10, 20, 160, 270}, 100, 64, directionBoth};
    explain::RunSetup setup = explain::setupFor(example, false);
    std::string drawn = readFile(path("tiles.svg"));
    EXPECT_EQ(drawn, explain::tilePlanPicture(setup, explain::recordRun(setup)));
    // A width of 250 in steps of 100 needs 3 columns and a height of 150 in steps of 64 needs 3
    // rows; each of the 9 tiles is drawn once as output and once as input, 18 in all.
    EXPECT_EQ(tileShapes(drawn).size(), 2u * 3u * 3u);
}

TEST_F(GuidePicturesTest, BadWordsAreUsageErrors) {
    // The empty string runs the command with no words at all, the branch in main that prints only
    // the usage text. The others throw UsageError before anything is written, so the relative
    // names never become files.
    const char* cases[] = {
        "",
        "frobnicate out.svg",
        "tiles --direction sideways out.svg",
        "tiles --rect 0,0,0,5 out.svg",
        "tiles --rect 1,2,3 out.svg",
        "tiles --image 100x100 --rect 50,50,100,10 out.svg",
        "tiles --tile 0x64 out.svg",
        "tiles --tile 64x64",
        "sequence a.svg b.svg",
        "kernels",
        "guide",
    };
    for (const char* arguments : cases) {
        EXPECT_EQ(explain(arguments), 2) << arguments;
        EXPECT_NE(readFile(path("stderr.txt")).find("usage: vorn-explain"), std::string::npos)
            << arguments;
    }
}

}  // namespace
