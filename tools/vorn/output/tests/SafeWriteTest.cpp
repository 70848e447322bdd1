// Where vorn mirror writes: a temporary file beside the target, renamed over it only when
// complete; an existing target's mode and owner kept, links written through, a target the
// user may not write refused, the input as its own output, and standard input and output; a
// temporary file that cannot be removed is named; with --no-clobber, a file that appears at
// the target during the run is kept.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "run/Phases.h"
#include "testing/RunningCommand.h"
#include "testing/TestFiles.h"

namespace {

constexpr uid_t nobody = 65534;

class SafeWriteTest : public ScratchDirectory {
protected:
    void SetUp() override {
        ScratchDirectory::SetUp();
        tool(
            "convert -seed 8 -size 12x9 xc: +noise Random -depth 8 png24:in.png && convert "
            "in.png -flop ref.png");
    }
    // As a user who may not write what root may: root runs the command as nobody.
    Outcome vornAsAUser(const std::string& arguments) {
        if (geteuid() != 0) {
            return vorn(arguments);
        }
        chmod(directory.c_str(), 0777);
        return shell("setpriv --reuid=65534 --regid=65534 --clear-groups " +
                     std::string(VORN_COMMAND) + " " + arguments);
    }
    struct stat statOf(const std::string& name) {
        struct stat file = {};
        EXPECT_EQ(lstat(path(name).c_str(), &file), 0) << name;
        return file;
    }
};

TEST_F(SafeWriteTest, ExistingOutputKeepsItsModeAndOwner) {
    writeFile(path("out.png"), "an earlier result");
    chmod(path("out.png").c_str(), 0640);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path("out.png").c_str(), nobody, nobody), 0);
    }
    Outcome outcome = vorn("mirror --direction horizontal in.png out.png");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(pixelDifference("out.png", "ref.png"), "");
    struct stat written = statOf("out.png");
    EXPECT_EQ(written.st_mode & 07777, 0640u);
    EXPECT_EQ(written.st_uid, root ? nobody : geteuid());
    EXPECT_EQ(written.st_gid, root ? nobody : getegid());

    outcome = vorn("mirror --direction horizontal in.png new.png");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(statOf("new.png").st_mode & 07777, 0666u & ~mask) << "a new file as any other";
    EXPECT_EQ(entries(), (std::vector<std::string>{"in.png", "new.png", "out.png", "ref.png"}));
}

TEST_F(SafeWriteTest, SymbolicLinkIsWrittenThroughToItsTarget) {
    tool(
        "mkdir real && echo earlier > real/target.png && ln -s real/target.png out.png && ln "
        "-s real/missing.png dangling.png");
    Outcome outcome = vorn("mirror --direction horizontal in.png out.png");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(S_ISLNK(statOf("out.png").st_mode)) << "the link stays a link";
    EXPECT_EQ(pixelDifference("real/target.png", "ref.png"), "");

    outcome = vorn("mirror --direction horizontal in.png dangling.png");
    EXPECT_EQ(outcome.exitCode, 5);
    EXPECT_EQ(outcome.err,
              "vorn: dangling.png: is a symbolic link to a file that does not exist\n");
    EXPECT_EQ(tool("ls -A real"), "target.png\n") << "nothing made at the link's end";
}

TEST_F(SafeWriteTest, TargetTheUserMayNotWriteIsRefusedNotReplaced) {
    writeFile(path("out.png"), "precious");
    chmod(path("out.png").c_str(), 0444);
    tool("mkdir locked && chmod 0555 locked");
    const struct {
        const char* output;
        const char* message;
    } cases[] = {
        {"out.png",
         "vorn: out.png: you may not write this file (permission denied), so it is "
         "left as it is\n"},
        {"locked/out.png",
         "vorn: locked/out.png: cannot write in the folder locked: permission denied\n"},
    };
    for (const auto& c : cases) {
        Outcome outcome = vornAsAUser(std::string("mirror --direction both in.png ") + c.output);
        EXPECT_EQ(outcome.exitCode, 5) << c.output;
        EXPECT_EQ(outcome.err, c.message);
    }
    EXPECT_EQ(readFile(path("out.png")), "precious");
    EXPECT_EQ(tool("ls -A locked"), "");
    EXPECT_EQ(entries(), (std::vector<std::string>{"in.png", "locked", "out.png", "ref.png"}));
}

// A file with other names (hard links) is not replaced: a rename gives one name the mirror and
// leaves the others holding the old picture.
TEST_F(SafeWriteTest, AnOutputWithOtherNamesIsLeftAsItIsAndSaysWhy) {
    tool(
        "cp in.png out.png && ln out.png other.png && cp in.png same.png && ln same.png again.png");
    const struct {
        const char* arguments;
        const char* output;
    } cases[] = {
        {"in.png out.png", "out.png"},
        {"same.png same.png", "same.png"},
    };
    for (const auto& c : cases) {
        std::string before = readFile(path(c.output));
        Outcome outcome = vorn(std::string("mirror --direction horizontal ") + c.arguments);
        EXPECT_EQ(outcome.exitCode, 5) << c.arguments;
        EXPECT_EQ(outcome.err,
                  std::string("vorn: ") + c.output +
                      ": has 2 names (hard links): replacing it would leave the "
                      "others holding the picture as it was, so it is left as it is\n");
        EXPECT_TRUE(readFile(path(c.output)) == before) << c.arguments;
    }
    EXPECT_EQ(statOf("out.png").st_ino, statOf("other.png").st_ino) << "the names still share it";
}

TEST_F(SafeWriteTest, InputMayBeItsOwnOutput) {
    tool("cp in.png same.png");
    Outcome outcome = vorn("mirror --direction horizontal same.png same.png");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(pixelDifference("same.png", "ref.png"), "");
}

TEST_F(SafeWriteTest, FailureLeavesTheEarlierOutputAndNoTemporaryFile) {
    writeFile(path("out.png"), "an earlier result");
    tool("head -c 100 in.png > cut.png && mkdir folder.png");
    const struct {
        const char* arguments;
        int exitCode;
    } cases[] = {
        {"cut.png out.png", 5},
        {"--rect 0,0,50,50 in.png out.png", 2},
        {"in.png folder.png", 5},
    };
    for (const auto& c : cases) {
        Outcome outcome = vorn(std::string("mirror --direction vertical ") + c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.arguments << ": " << outcome.err;
    }
    EXPECT_EQ(readFile(path("out.png")), "an earlier result");
    EXPECT_EQ(tool("ls -A folder.png"), "");
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"cut.png", "folder.png", "in.png", "out.png", "ref.png"}));
}

// The output is looked for before the input is read; one made by someone else after that, while
// the image is read from a pipe, is still there at the end, and said to be.
TEST_F(SafeWriteTest, NoClobberKeepsAnOutputMadeDuringTheRun) {
    ASSERT_EQ(mkfifo(path("fifo.png").c_str(), 0600), 0);
    RunningCommand run(
        directory, {"mirror", "--no-clobber", "--direction", "horizontal", "fifo.png", "out.png"});
    {
        std::ofstream pipe(path("fifo.png"), std::ios::binary);  // open once vorn reads it
        writeFile(path("out.png"), "made meanwhile");
        pipe << readFile(path("in.png"));
    }
    run.wait();
    unlink(path("fifo.png").c_str());
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_NE(run.remainingErrors().find("vorn: out.png: exists, skipped\n"), std::string::npos)
        << run.remainingErrors();
    EXPECT_EQ(readFile(path("out.png")), "made meanwhile");
    EXPECT_EQ(entries(), (std::vector<std::string>{"in.png", "out.png", "ref.png"}));

    Outcome replacing = vorn("mirror --direction horizontal in.png out.png");
    ASSERT_EQ(replacing.exitCode, 0) << replacing.err;
    EXPECT_EQ(pixelDifference("out.png", "ref.png"), "") << "without --no-clobber it is replaced";
}

// A writer that leaves its file damaged without a word stands in for libvips 8.14's faults:
// the read-back check fails the run, and neither the earlier output nor a pipe sees the file.
TEST_F(SafeWriteTest, OutputThatDoesNotReadBackReplacesNothing) {
    writeFile(path("out.tif"), "an earlier result");
    const std::string damaging = "VORN_TEST_HOOK=damage-output:writing " +
                                 std::string(VORN_COMMAND) + " mirror --direction both ";
    const struct {
        const char* label;
        std::string command;
        const char* subject;
    } cases[] = {
        {"into a file", damaging + "in.png out.tif", "out.tif"},
        {"into a pipe", damaging + "in.png - --format tif | cat > piped.tif", "-"},
    };
    for (const auto& c : cases) {
        Outcome outcome = shell(c.command);
        EXPECT_EQ(outcome.err, std::string("vorn: ") + c.subject +
                                   ": cannot be written: the TIFF file made does not read back as "
                                   "the image (its image data cannot be decoded), so it is not "
                                   "kept\n")
            << c.label;
    }
    EXPECT_EQ(shell(damaging + "in.png out.tif").exitCode, 5);
    EXPECT_EQ(readFile(path("out.tif")), "an earlier result");
    EXPECT_EQ(readFile(path("piped.tif")), "") << "nothing sent down the pipe";
    EXPECT_EQ(entries(), (std::vector<std::string>{"in.png", "out.tif", "piped.tif", "ref.png"}));
}

TEST_F(SafeWriteTest, PipesCarryAnyFormatBothWays) {
    tool("convert in.png in.tif && convert in.png -quality 95 in.jpg && mkdir spool");
    // Writers that seek write a pipe through a file in TMPDIR, which must go afterwards.
    const std::string vornWords =
        "TMPDIR=spool " + std::string(VORN_COMMAND) + " mirror --direction horizontal ";
    const struct {
        const char* label;
        std::string command;
        const char* output;
    } cases[] = {
        {"PNG in", "cat in.png | " + vornWords + "- out.png", "out.png"},
        {"PNG in from a file", vornWords + "- out.png < in.png", "out.png"},
        {"PNG both ways from a file", vornWords + "- - --format png < in.png > out.png", "out.png"},
        {"PNG out", vornWords + "in.png - --format png | cat > out.png", "out.png"},
        {"TIFF both ways", "cat in.tif | " + vornWords + "- - --format tif | cat > out.tif",
         "out.tif"},
        {"TIFF into a file", vornWords + "in.tif - --format .tif > out.tif", "out.tif"},
        {"PNG from a redirected file", vornWords + "- out.png < in.png", "out.png"},
    };
    for (const auto& c : cases) {
        tool(c.command);
        EXPECT_EQ(pixelDifference(c.output, "ref.png"), "") << c.label;
    }
    tool("convert in.jpg -flop ref-jpeg.miff");
    tool("cat in.jpg | " + vornWords + "- - --format jpg | cat > out.jpg");
    EXPECT_GT(std::stod(tool("compare -metric PSNR out.jpg ref-jpeg.miff null: 2>&1 || true")), 30);
    // A lossy input stays lossy through a pipe, as from the file: the same bytes come out.
    tool("cat in.jpg | " + vornWords + "- - --format webp > piped.webp");
    tool(vornWords + "in.jpg named.webp");
    EXPECT_EQ(readFile(path("piped.webp")), readFile(path("named.webp")));
    EXPECT_EQ(tool("ls -A spool"), "");

    Outcome full = vorn("mirror --direction both in.png - --format png >/dev/full");
    EXPECT_EQ(full.exitCode, 5);
    EXPECT_EQ(full.err, "vorn: -: cannot be written: the disk is full\n");
    // A name that leads to the pipe, not - itself, says what to give instead.
    Outcome named = shell("bash -c 'set -o pipefail; " + std::string(VORN_COMMAND) +
                          " mirror --direction both --format png in.png /dev/stdout | cat'");
    EXPECT_EQ(named.exitCode, 5);
    EXPECT_EQ(named.err,
              "vorn: /dev/stdout: is not a regular file: use - to write to standard output\n");
}

// Root may remove a file from any folder, so what cannot be removed here is a folder in the
// temporary file's place.
TEST_F(SafeWriteTest, ATemporaryFileThatCannotBeRemovedIsNamed) {
    std::string temporary = path(".vorn-stuck");
    ASSERT_EQ(mkdir(temporary.c_str(), 0777), 0);
    writeFile(temporary + "/inside", "");
    discardTemporaryFile(path(".vorn-gone"));  // never made: nothing to report
    EXPECT_EQ(temporaryFilesLeftBehind(), "");
    discardTemporaryFile(temporary);
    EXPECT_EQ(temporaryFilesLeftBehind(), "; the unfinished output " + temporary +
                                              " is left: it cannot be removed (" +
                                              std::strerror(EISDIR) + ")");
}

}  // namespace
