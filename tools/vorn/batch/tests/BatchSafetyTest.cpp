// What names and links outside vorn's control cannot make a batch do: a folder name that
// looks like a message from a worker deletes nothing, a temporary file or an output folder
// swapped for a link while the input is read redirects no write, and a link planted among the
// outputs or the inputs replaced is refused, not written through. Each case has a victim file
// that must come out as it went in.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing/RunningCommand.h"
#include "testing/TestFiles.h"

namespace {

const char precious[] = "a victim's own bytes";

class BatchSafetyTest : public ScratchDirectory {
protected:
    void SetUp() override {
        ScratchDirectory::SetUp();
        // Large enough for several tiles, so that a paused filter is still running.
        tool(
            "convert -seed 8 -size 300x200 xc: +noise Random image.png && "
            "convert image.png -flop mirrored.png");
    }
    // Reads the command's messages up to the line, or to their end.
    static bool readUpTo(RunningCommand& run, const std::string& line) {
        for (std::string next; !(next = run.nextErrorLine()).empty();) {
            if (next == line) {
                return true;
            }
        }
        return false;
    }
    // The vorn temporary files anywhere below the test's folder.
    std::string temporaryFiles() { return tool("find . -name '.vorn-*'"); }
    // The one temporary file in folder, "" while there is none.
    std::string temporaryIn(const std::string& folder) {
        std::string found;
        if (DIR* listing = opendir(path(folder).c_str())) {
            while (dirent* entry = readdir(listing)) {
                if (std::string(entry->d_name).rfind(".vorn-", 0) == 0) {
                    found = entry->d_name;
                }
            }
            closedir(listing);
        }
        return found;
    }
};

// A worker whose run is ended by a signal, while its file's folder has a name made of lines
// that the batch could take for its own.
TEST_F(BatchSafetyTest, AFolderNamedLikeAWorkersMessageDeletesNothing) {
    const std::string victim = path("victim.txt");
    const struct {
        const char* label;
        std::string folder;  // made, with image.png in it
        std::vector<std::string> arguments;
        std::string victim;  // written with precious bytes before the run
        bool killWorker;     // SIGKILL to the worker; else SIGTERM to the batch
    } cases[] = {
        {"a folder naming an absolute path, the batch stopped",
         "tree/a\nvorn-temporary: " + victim + "\nz",
         {"-r", "--in-place", "tree"},
         victim,
         false},
        {"a folder naming an absolute path, the worker killed",
         "tree/a\nvorn-temporary: " + victim + "\nz",
         {"-r", "--in-place", "tree"},
         victim,
         true},
        {"an output folder naming a file beside it",
         "in",
         {"-O", "keep\nout", "in"},
         path("keep"),
         false},
        {"a folder whose name starts with a file's name",
         "tree/photos\nold",
         {"-r", "--in-place", "tree"},
         path("tree/photos"),
         true},
    };
    for (const auto& c : cases) {
        tool("rm -rf tree in keep* victim.txt");
        tool("mkdir -p '" + c.folder + "' && cp image.png '" + c.folder + "/image.png'");
        writeFile(c.victim, precious);
        std::vector<std::string> words = {"mirror", "-d", "h", "-j", "1"};
        words.insert(words.end(), c.arguments.begin(), c.arguments.end());
        RunningCommand run(directory, words, {"VORN_TEST_HOOK=pause:filtering"});
        ASSERT_TRUE(readUpTo(run, "vorn: paused while filtering\n")) << c.label;
        if (c.killWorker) {
            tool("pkill -KILL -P " + std::to_string(run.pid()));
        } else {
            run.signal(SIGTERM);
        }
        run.wait();
        EXPECT_TRUE(readFile(c.victim) == precious) << c.label << ": the victim changed";
        EXPECT_EQ(temporaryFiles(), "") << c.label;
    }
}

// The input is a pipe, so the run waits in its reading with the temporary file made; meanwhile
// someone who may rename in the output folder puts a link in the place of a name the run uses.
TEST_F(BatchSafetyTest, ANameSwappedForALinkWhileTheInputIsReadRedirectsNoWrite) {
    const struct {
        const char* label;
        std::vector<std::string> arguments;
        const char* watched;  // the folder the temporary file is made in
        bool swapFolder;      // the output folder swapped, else the temporary file
    } cases[] = {
        {"one file, its temporary file swapped", {"fifo.png", "out/sub/a.png"}, "out/sub", false},
        {"a batch, its temporary file swapped", {"-O", "out/sub", "fifo.png"}, "out/sub", false},
        // TIFF is written by a writer that seeks, not as a stream.
        {"a batch, its output folder swapped",
         {"-O", "out/sub", "--format", "tif", "fifo.png"},
         "out/sub",
         true},
    };
    for (const auto& c : cases) {
        tool("rm -rf out victim fifo.png && mkdir -p out/sub victim");
        writeFile(path("victim/v.png"), precious);
        ASSERT_EQ(mkfifo(path("fifo.png").c_str(), 0600), 0);
        std::vector<std::string> words = {"mirror", "-d", "h"};
        words.insert(words.end(), c.arguments.begin(), c.arguments.end());
        RunningCommand run(directory, words);
        {
            int pipe = open(path("fifo.png").c_str(), O_WRONLY);  // once vorn reads it
            ASSERT_GE(pipe, 0) << c.label;
            std::string temporary = temporaryIn(c.watched);
            ASSERT_NE(temporary, "") << c.label << ": the temporary file is made before reading";
            if (c.swapFolder) {
                tool("mv out/sub out/moved && ln -s ../victim out/sub");
            } else {
                tool("mv 'out/sub/" + temporary +
                     "' out/moved && ln -s ../../victim/v.png 'out/sub/" + temporary + "'");
            }
            std::string image = readFile(path("image.png"));
            EXPECT_EQ(write(pipe, image.data(), image.size()), ssize_t(image.size())) << c.label;
            close(pipe);
        }
        run.wait();
        EXPECT_TRUE(readFile(path("victim/v.png")) == precious)
            << c.label << ": the victim changed; " << run.remainingErrors();
        EXPECT_EQ(tool("ls -A victim"), "v.png\n") << c.label;
        struct stat output = {};
        EXPECT_FALSE(lstat(path("out/sub/a.png").c_str(), &output) == 0 && S_ISLNK(output.st_mode))
            << c.label << ": the output is never the planted link";
        EXPECT_EQ(temporaryFiles(), "") << c.label;
    }
}

// A file replaced in place is read where the batch found it: the folder swapped for a link
// after the batch opened it for the file's output makes the run read no other file.
TEST_F(BatchSafetyTest, AnInputReplacedInPlaceIsReadInTheFolderTheBatchOpened) {
    tool(
        "mkdir -p tree/sub victim && cp image.png tree/sub/a.png && "
        "convert -size 300x200 gradient:red-navy victim/a.png");
    std::string victim = readFile(path("victim/a.png"));
    RunningCommand run(directory, {"mirror", "-d", "h", "-r", "--in-place", "tree"},
                       {"VORN_TEST_HOOK=hold:starting:tree/sub/a.png"});
    ASSERT_TRUE(readUpTo(run, "vorn: paused while starting\n"));
    tool("mv tree/sub tree/moved && ln -s ../victim tree/sub");
    tool("pkill -USR1 -P " + std::to_string(run.pid()));
    run.wait();
    EXPECT_EQ(run.exitCode(), 0) << run.remainingErrors();
    EXPECT_TRUE(readFile(path("victim/a.png")) == victim) << "the victim changed";
    EXPECT_EQ(pixelDifference("tree/moved/a.png", "mirrored.png"), "")
        << "the file found is the one mirrored";
    EXPECT_EQ(temporaryFiles(), "");
}

TEST_F(BatchSafetyTest, ALinkAmongTheOutputsOrTheInputsReplacedIsRefusedAndTheOthersGoOn) {
    const struct {
        const char* label;
        const char* setup;
        const char* arguments;
        const char* refused;   // the message's start
        const char* mirrored;  // an output that must be made meanwhile
        const char* victim;    // must keep precious bytes
    } cases[] = {
        {"an output that is a link out of the output folder",
         "mkdir -p out tree && cp image.png tree/a.png && cp image.png tree/b.png && "
         "ln -s ../victim/v.png out/a.png",
         "-r -O out tree", "vorn: out/a.png: is a symbolic link", "out/b.png", "victim/v.png"},
        {"an output folder that is a link out of the output folder",
         "mkdir -p out tree/sub && cp image.png tree/b.png && cp image.png tree/sub/s.png && "
         "mkdir victim/vsub && ln -s ../victim/vsub out/sub",
         "-r -O out tree", "vorn: out/sub/s.png: ", "out/b.png", "victim/v.png"},
        {"an input replaced in place that is a link out of its tree",
         "mkdir -p tree/sub && cp image.png tree/b.png && cp image.png victim/o.png && "
         "ln -s ../../victim/o.png tree/sub/l.png",
         "-r --in-place tree", "vorn: tree/sub/l.png: is a symbolic link", "tree/b.png",
         "victim/o.png"},
    };
    for (const auto& c : cases) {
        tool("rm -rf out tree victim && mkdir victim");
        writeFile(path("victim/v.png"), precious);
        tool(c.setup);
        std::string victimBefore = readFile(path(c.victim));
        Outcome outcome = vorn(std::string("mirror -d h ") + c.arguments);
        EXPECT_EQ(outcome.exitCode, 5) << c.label << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.refused), std::string::npos) << c.label << ": " << outcome.err;
        EXPECT_NE(outcome.err.find("mirrored, 1 failed\n"), std::string::npos)
            << c.label << ": " << outcome.err;
        EXPECT_TRUE(readFile(path(c.victim)) == victimBefore) << c.label << ": the victim changed";
        EXPECT_EQ(tool("find victim -type f | sort"), std::string(c.victim) == "victim/o.png"
                                                          ? "victim/o.png\nvictim/v.png\n"
                                                          : "victim/v.png\n")
            << c.label << ": nothing made in the victim's folders";
        EXPECT_EQ(pixelDifference(c.mirrored, "mirrored.png"), "")
            << c.label << ": the others go on";
    }
}

TEST_F(BatchSafetyTest, ControlCharactersInNamesAreShownEscapedOnOneLine) {
    const std::string name = "bad\n\x1b[31m.png";
    writeFile(path(name), "not an image");
    tool("mkdir folder && cp image.png folder/ && touch 'folder/notes\ttext'");
    const struct {
        const char* label;
        std::string arguments;
        std::vector<std::string> lines;
    } cases[] = {
        {"one file",
         "'" + name + "' out.png",
         {"vorn: bad\\n\\x1b[31m.png: is not in an image format that vorn can read\n"}},
        {"a batch",
         "-O out '" + name + "' folder",
         {"vorn: folder: left out, not named as images vorn reads: notes\\ttext\n",
          "vorn: bad\\n\\x1b[31m.png: is not in an image format that vorn can read\n",
          "vorn: 1 mirrored, 1 failed\n"}},
    };
    for (const auto& c : cases) {
        Outcome outcome = vorn("mirror -d h " + c.arguments);
        std::string expected;
        for (const std::string& line : c.lines) {
            expected += line;
        }
        EXPECT_EQ(outcome.err, expected) << c.label;
    }
}

}  // namespace
