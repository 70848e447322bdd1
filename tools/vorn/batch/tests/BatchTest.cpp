// vorn mirror over many files: inputs and folders into an output folder or in place, each
// file in a worker process of its own. Every output is checked against ImageMagick's mirror
// of its input; failures stay with their file, and what would overwrite inputs or write one
// output twice is refused before anything is written.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testing/RunningCommand.h"
#include "testing/TestFiles.h"

namespace {

// Each test starts with the same small tree in a scratch folder and runs the real command there.
// The helpers compare outputs by pixels, list files by name, and ask the command itself how much
// memory a run needs.
class BatchTest : public ScratchDirectory {
protected:
    void SetUp() override {
        ScratchDirectory::SetUp();
        tool("mkdir -p photos/trip/day2");
        const char* names[] = {"photos/a.png", "photos/b.png", "photos/trip/c.png",
                               "photos/trip/day2/d.png"};
        // Each picture gets its own seed, 20 to 23, so an output made from the wrong input differs
        // from its reference.
        uint32_t seed = 20;
        for (const char* name : names) {
            tool("convert -seed " + std::to_string(seed++) + " -size 9x6 xc: +noise Random " +
                 name);
        }
        // Because of this file a scan of photos has something to report, which is why many
        // expected messages below begin with a "left out" line.
        writeFile(path("photos/notes.txt"), "not an image, and not named as one");
    }
    // "" when output holds input mirrored horizontally.
    std::string mirrorDifference(const std::string& output, const std::string& input) {
        // The reference is removed again, so that it does not turn up as an extra file in what a
        // test looks at later.
        tool("convert '" + input + "' -flop ref.png");
        std::string difference = pixelDifference(output, "ref.png");
        tool("rm ref.png");
        return difference;
    }
    // What a run of vorn on the file needs, as its refusal under a limit of one byte says.
    uint64_t needInMebibytes(const std::string& file) {
        // The limit makes the run stop at its refusal, so need.png is not expected to be made. If
        // the wording is not found, the test is marked as failed and 0 is returned, since there is
        // no number to parse.
        Outcome refused = vorn("mirror -d h --max-memory 1 " + file + " need.png");
        const std::string words = "needs about ";
        size_t at = refused.err.find(words);
        EXPECT_NE(at, std::string::npos) << refused.err;
        if (at == std::string::npos) {
            return 0;
        }
        // stod stores in unit how many characters the number took, so the unit's name starts right
        // behind them. From "needs about 1.5 GiB" it reads 1.5 in 3 characters, finds " GiB", and
        // the result is 1536 + 1 = 1537. The added one makes up for the fraction that the cast
        // drops.
        size_t unit = 0;
        double amount = std::stod(refused.err.substr(at + words.size()), &unit);
        bool gibibytes = refused.err.compare(at + words.size() + unit, 4, " GiB") == 0;
        return uint64_t(amount * (gibibytes ? 1024 : 1)) + 1;
    }
    // Goes down through all subfolders and lists hidden files too, so a temporary file left behind
    // shows up in the comparisons that use it.
    std::vector<std::string> filesUnder(const std::string& folder) {
        std::string listed = tool("cd '" + folder + "' && find . -type f | sort");
        std::vector<std::string> names;
        // find puts "./" before each name, and the 2 takes it off: for "./trip/c.png" the newline
        // is at 12, and the 10 characters from 2 on are "trip/c.png".
        for (size_t start = 0, end; (end = listed.find('\n', start)) != std::string::npos;
             start = end + 1) {
            names.push_back(listed.substr(start + 2, end - start - 2));
        }
        return names;
    }
};

// Every case runs with the same -O out in front, and the table gives the rest of the command, the
// outputs expected and the lines about what was left out. The outputs are listed in sorted order,
// because they are compared with the sorted list from filesUnder.
TEST_F(BatchTest, FilesAndFoldersGoIntoTheOutputFolderUnderTheirOwnNames) {
    struct Mirrored {
        std::string output;  // under out/
        std::string input;
    };
    const std::string notes =
        "vorn: photos: left out, not named as images vorn reads: notes.txt; folders, which only "
        "--recursive looks into: trip\n";
    const std::string notesInTree =
        "vorn: photos: left out, not named as images vorn reads: "
        "notes.txt\n";
    const struct {
        const char* label;
        const char* arguments;
        std::vector<Mirrored> mirrored;
        std::string leftOut;  // the lines naming what the folders given hold and is not taken
    } cases[] = {
        {"files",
         "photos/a.png photos/trip/c.png",
         {{"a.png", "a.png"}, {"c.png", "trip/c.png"}},
         ""},
        {"a folder: the images directly in it",
         "photos",
         {{"a.png", "a.png"}, {"b.png", "b.png"}},
         notes},
        {"a folder, recursive: its tree",
         "-r photos",
         {{"a.png", "a.png"},
          {"b.png", "b.png"},
          {"trip/c.png", "trip/c.png"},
          {"trip/day2/d.png", "trip/day2/d.png"}},
         notesInTree},
        {"one job at a time", "-j 1 photos", {{"a.png", "a.png"}, {"b.png", "b.png"}}, notes},
        {"a folder holding only a link to nothing, beside one with images",
         "links photos",
         {{"a.png", "a.png"}, {"b.png", "b.png"}},
         "vorn: links: left out, symbolic links to nothing or to a folder: lost.png\n" + notes},
        {"folder with a slash, output folder too",
         "photos/ -O out/",
         {{"a.png", "a.png"}, {"b.png", "b.png"}},
         "vorn: photos/: left out, not named as images vorn reads: notes.txt; folders, which only "
         "--recursive looks into: trip\n"},
    };
    // A link to nothing is passed over, and named for what it is.
    tool("mkdir links && ln -s missing links/lost.png");
    // out is removed before each case, so an output of the case before cannot stand in for one
    // that was not made.
    for (const auto& c : cases) {
        tool("rm -rf out");
        Outcome outcome = vorn(std::string("mirror -d h -O out ") + c.arguments);
        ASSERT_EQ(outcome.exitCode, 0) << c.label << ": " << outcome.err;
        // The whole of standard error is compared, so a stray warning fails the case as surely as
        // a missing line.
        EXPECT_EQ(outcome.err, c.leftOut + "vorn: " + std::to_string(c.mirrored.size()) +
                                   " mirrored, 0 failed\n")
            << c.label;
        std::vector<std::string> outputs;
        for (const Mirrored& file : c.mirrored) {
            outputs.push_back(file.output);
            EXPECT_EQ(mirrorDifference("out/" + file.output, "photos/" + file.input), "")
                << c.label << ": " << file.output;
        }
        // Catches what the loop above cannot: files that were made although nobody asked for them,
        // such as those of trip without -r.
        EXPECT_EQ(filesUnder("out"), outputs) << c.label;
    }
}

// The folders under photos are kept and just the extension changes. identify looks at the file's
// content, which shows that c.tif is a TIFF and not a PNG under another name.
TEST_F(BatchTest, FormatChangesTheExtensionOfEveryOutput) {
    Outcome outcome = vorn("mirror -d h -r --format=tif -O out photos");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(filesUnder("out"),
              (std::vector<std::string>{"a.tif", "b.tif", "trip/c.tif", "trip/day2/d.tif"}));
    EXPECT_EQ(identify("%m", "out/trip/c.tif"), "TIFF");
    EXPECT_EQ(mirrorDifference("out/trip/c.tif", "photos/trip/c.png"), "");
}

// Three inputs fail for different reasons: one is an image in name only, one has colours that are
// refused, and one does not exist. The two good pictures must come out all the same.
TEST_F(BatchTest, EachFailureIsOneLineAndTheOthersGoOn) {
    writeFile(path("photos/broken.png"), "not an image at all");
    tool("convert -size 8x8 xc:red -colorspace cmyk photos/cmyk.tif");
    Outcome outcome = vorn("mirror -d h -j 2 -O out photos photos/missing.png");
    EXPECT_EQ(outcome.exitCode, 5);
    const char* lines[] = {
        "vorn: photos: left out, not named as images vorn reads: notes.txt; folders, which only "
        "--recursive looks into: trip\n",
        "vorn: photos/broken.png: is not in an image format that vorn can read\n",
        "vorn: photos/cmyk.tif: is a CMYK image",
        "vorn: photos/missing.png: No such file",
        "vorn: 2 mirrored, 3 failed\n",
    };
    // Each line is looked for by itself, because with two jobs the order of the failures is not
    // part of what is tested.
    for (const char* line : lines) {
        EXPECT_NE(outcome.err.find(line), std::string::npos) << line << " in " << outcome.err;
    }
    // Five lines are the one about what was left out, the three failures and the summary. A
    // failure that printed a second line would break the count.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 5) << outcome.err;
    // The summary is 27 bytes long with its newline, so finding it at size minus 27 means that
    // nothing follows it.
    EXPECT_EQ(outcome.err.rfind("vorn: 2 mirrored, 3 failed\n"), outcome.err.size() - 27)
        << "the summary comes last";
    EXPECT_EQ(filesUnder("out"), (std::vector<std::string>{"a.png", "b.png"}));
}

// The limit is taken from a measured need instead of a fixed number, since the need includes what
// the process itself holds. If a.png needs 30 MiB, the limit is "70M".
TEST_F(BatchTest, AFileNeedingMoreThanTheBatchsMemoryFailsAloneAndTheOthersRun) {
    tool("convert -seed 7 -size 3000x2000 xc: +noise Random photos/big.png");
    // A run needs what the process holds besides its pixels; big.png's 17 MiB of pixels and
    // their decoding take it well past what a small one needs.
    std::string limit = std::to_string(needInMebibytes("photos/a.png") + 40) + "M";
    Outcome outcome = vorn("mirror -d h -O out --max-memory " + limit + " photos");
    EXPECT_EQ(outcome.exitCode, 5);
    EXPECT_NE(outcome.err.find("vorn: photos/big.png: not enough memory: needs about "),
              std::string::npos)
        << outcome.err;
    // Cutting off the final M turns "70M" into "70", the number as the message shows it.
    EXPECT_NE(outcome.err.find("more than the " + limit.substr(0, limit.size() - 1) +
                               " MiB vorn may use"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("vorn: 2 mirrored, 1 failed\n"), std::string::npos) << outcome.err;
    EXPECT_EQ(filesUnder("out"), (std::vector<std::string>{"a.png", "b.png"}));
}

// Two jobs are allowed and there are two files, so only the memory limit can keep the runs apart.
// Both pictures have the same size and depth, so the need measured for one holds for the other.
TEST_F(BatchTest, AFileWaitsForRoomInTheBatchsMemoryRatherThanFailing) {
    // One run fits in half again what one needs, two do not. A run started beside the other
    // would be refused, having only the room the other leaves.
    tool(
        "mkdir wide && convert -seed 4 -size 100x100 xc: +noise Random -depth 8 png24:wide/a.png "
        "&& convert -seed 5 -size 100x100 xc: +noise Random -depth 8 png24:wide/b.png");
    // With a need of 40 the limit is 60: one run fits, while two together would take 80.
    uint64_t need = needInMebibytes("wide/a.png");
    std::string limit = std::to_string(need + need / 2) + "M";
    Outcome outcome = vorn("mirror -d h -j 2 --max-memory " + limit + " -O out wide");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    // No other line may appear, so a file that was first refused and then tried again would be
    // noticed.
    EXPECT_EQ(outcome.err, "vorn: 2 mirrored, 0 failed\n");
    EXPECT_EQ(mirrorDifference("out/a.png", "wide/a.png"), "");
    EXPECT_EQ(mirrorDifference("out/b.png", "wide/b.png"), "");
}

// The existing output is plain text, so any write to it would show. A skipped file is no failure:
// the exit code stays 0 and the summary counts it apart.
TEST_F(BatchTest, NoClobberSkipsExistingOutputsAndMirrorsTheRest) {
    tool("mkdir out");
    writeFile(path("out/a.png"), "an earlier result");
    Outcome outcome = vorn("mirror -d h -n -O out photos");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(
        outcome.err,
        "vorn: photos: left out, not named as images vorn reads: notes.txt; folders, which only "
        "--recursive looks into: trip\n"
        "vorn: out/a.png: exists, skipped\nvorn: 1 mirrored, 1 skipped, 0 "
        "failed\n");
    EXPECT_EQ(readFile(path("out/a.png")), "an earlier result");
    EXPECT_EQ(mirrorDifference("out/b.png", "photos/b.png"), "");
    // By now b.png exists as well, so this run skips both files, and with -q neither the skips,
    // nor the line about notes.txt, nor the summary may be shown.
    Outcome quiet = vorn("mirror -d h -n -q -O out photos");
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "") << "-q: errors only";
}

// The copies are made first because the run replaces the very files that the check needs as its
// input.
TEST_F(BatchTest, InPlaceReplacesEveryInputKeepingItsMode) {
    tool("cp photos/a.png a-before.png && cp photos/b.png b-before.png");
    ASSERT_EQ(chmod(path("photos/a.png").c_str(), 0640), 0);
    Outcome outcome = vorn("mirror -d h --in-place photos");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(mirrorDifference("photos/a.png", "a-before.png"), "");
    EXPECT_EQ(mirrorDifference("photos/b.png", "b-before.png"), "");
    struct stat replaced = {};
    ASSERT_EQ(stat(path("photos/a.png").c_str(), &replaced), 0);
    // The mask drops the file type from st_mode and leaves the permission bits. 0640 is set by
    // hand so that a replacement made with ordinary default permissions would be told apart.
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);
    // The two files under trip are listed because filesUnder goes into subfolders; without -r they
    // are not inputs of this run.
    EXPECT_EQ(filesUnder("photos"), (std::vector<std::string>{"a.png", "b.png", "notes.txt",
                                                              "trip/c.png", "trip/day2/d.png"}))
        << "no temporary file left";
}

// The setup makes one trap for each kind of refusal: a second a.png that would get the same output
// name, a plain file where a folder is wanted, an empty folder, and a picture without an
// extension.
TEST_F(BatchTest, WhatWouldOverwriteInputsOrWriteTwiceIsRefusedBeforeAnythingIsWritten) {
    tool(
        "mkdir -p other && cp photos/b.png other/a.png && mkdir exists && touch notafolder && "
        "cp photos/a.png noext");
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"-O out photos/a.png other/a.png",
         "vorn: out/a.png: would be written twice, from photos/a.png and from other/a.png"},
        {"-O out photos/a.png photos/a.png", "would be written twice"},
        {"-O out --format png photos/a.png photos/a.png", "would be written twice"},
        {"-O photos photos/a.png", "vorn: photos/a.png: is the input photos/a.png: add --in-place"},
        {"-O photos photos", "is the input"},
        {"-O other other", "vorn: other/a.png: is the input other/a.png"},
        {"-O deep/er/out photos",
         "vorn: deep/er/out: cannot be made: its folder deep/er does not "
         "exist (add --parents to make it too)"},
        {"-O notafolder photos", "vorn: notafolder: is not a folder"},
        {"-O out exists", "vorn: mirror: no image files in the folders given (--recursive"},
        {"-O out photos/a.png noext", "vorn: out/noext: cannot tell the format of out/noext"},
        {"-O out photos/a.png /dev/zero", "vorn: out/zero: cannot tell the format of out/zero"},
        {"-O out photos/a.png photos/scan.bmp",
         "vorn: out/scan.bmp: vorn does not write bmp files"},
        {"--parents -O notafolder/deeper photos", "vorn: notafolder/deeper: cannot be made"},
    };
    // Taken after the setup, so that any difference seen later was made by vorn.
    std::vector<std::string> before = entries();
    // Several cases put a good input before the bad one, and the good one must not be mirrored
    // either. The bad inputs are judged by their output's name: /dev/zero, which has no end, is
    // refused for its missing extension, and photos/scan.bmp for its format although no such file
    // exists.
    for (const auto& c : cases) {
        Outcome outcome = vorn(std::string("mirror -d h ") + c.arguments);
        EXPECT_EQ(outcome.exitCode, 2) << c.arguments;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos)
            << c.arguments << ": " << outcome.err;
        EXPECT_TRUE(isOneLine(outcome.err)) << outcome.err;
        EXPECT_EQ(entries(), before) << c.arguments;
    }
    // The five are the four pictures and notes.txt, so no case added a file to the input folder or
    // took one away.
    EXPECT_EQ(filesUnder("photos").size(), 5u);
}

// Two names of one file are one, whatever makes them so: a folder mounted a second time in
// another place is no way round the refusal above. Mounting needs root; elsewhere the case
// cannot be made and is skipped.
TEST_F(BatchTest, AFolderMountedTwiceIsSeenForWhatItIs) {
    tool("mkdir alias");
    if (shell("mount --bind photos alias 2>/dev/null").exitCode != 0) {
        GTEST_SKIP() << "a bind mount needs root";
    }
    std::string before = readFile(path("photos/a.png"));
    // Through the mount alias/a.png is the same file as photos/a.png under another path, so
    // comparing the paths as text would not notice the clash. The first run meets it between an
    // input and an output, the second between two inputs to be replaced.
    Outcome asOutput = vorn("mirror -d h -O alias photos");
    Outcome twice = vorn("mirror -d h --in-place photos/a.png alias/a.png");
    // Unmounted before the checks, so that the mount does not stay behind whatever they find.
    tool("umount alias");
    EXPECT_EQ(asOutput.exitCode, 2) << asOutput.err;
    EXPECT_NE(asOutput.err.find("vorn: alias/a.png: is the input photos/a.png"), std::string::npos)
        << asOutput.err;
    EXPECT_EQ(twice.exitCode, 2) << twice.err;
    EXPECT_NE(twice.err.find("would be written twice"), std::string::npos) << twice.err;
    EXPECT_TRUE(readFile(path("photos/a.png")) == before) << "the input is as it was";
}

// The names given have no folder part, so the folder to write in must come from where the command
// runs. The checks run one level up, which is why their paths start with photos/. The first case
// replaces a.png, so the second uses b.png, which is still as it was.
TEST_F(BatchTest, BareNamesWorkFromTheFilesOwnFolder) {
    tool("cp photos/a.png a-before.png");
    const struct {
        const char* label;
        const char* arguments;  // run in photos/
        const char* output;
        const char* input;  // what it mirrors
    } cases[] = {
        {"replaced in place", "--in-place a.png", "photos/a.png", "a-before.png"},
        {"into an output folder", "-O out b.png", "photos/out/b.png", "photos/b.png"},
    };
    for (const auto& c : cases) {
        Outcome outcome =
            shell("cd photos && " + std::string(VORN_COMMAND) + " mirror -d h " + c.arguments);
        EXPECT_EQ(outcome.exitCode, 0) << c.label << ": " << outcome.err;
        EXPECT_EQ(mirrorDifference(c.output, c.input), "") << c.label;
    }
}

// ln gives the same file a second name, while cp makes a separate one that serves as the
// reference. b.png has one name and is replaced, which shows that the refusal stays with its file.
TEST_F(BatchTest, InPlaceLeavesAFileWithOtherNamesAsItIsAndSaysWhy) {
    tool("ln photos/a.png other-name.png && cp photos/a.png a-before.png");
    Outcome outcome = vorn("mirror -d h --in-place photos/a.png photos/b.png");
    EXPECT_EQ(outcome.exitCode, 5);
    EXPECT_NE(outcome.err.find("vorn: photos/a.png: has 2 names (hard links): replacing it would "
                               "leave the others holding the picture as it was, so it is left as "
                               "it is\n"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("vorn: 1 mirrored, 1 failed\n"), std::string::npos) << outcome.err;
    // Bytes are compared, not pixels, so that even a rewrite with the same picture would be
    // noticed.
    EXPECT_TRUE(readFile(path("photos/a.png")) == readFile(path("a-before.png")));
    EXPECT_TRUE(readFile(path("other-name.png")) == readFile(path("a-before.png")));
}

// Six files have image extensions, some in capitals. The others stand for each reason to be left
// out: names that are not an image's, a pipe and a dead link that are both named like pictures,
// and a subfolder.
TEST_F(BatchTest, AFolderScanTakesEveryFileVornReadsInAnyCaseAndNamesTheRest) {
    tool(
        "mkdir scans && convert photos/a.png scans/A.PNG && convert photos/a.png scans/b.bmp && "
        "convert photos/a.png scans/c.tga && convert photos/a.png scans/d.pam && "
        "convert photos/a.png scans/e.TIF && convert photos/a.png -quality 95 scans/f.jfif && "
        "touch scans/notes.txt scans/README scans/drawing.svg && mkfifo scans/pipe.png && "
        "mkdir scans/old && "
        "ln -s nowhere scans/gone.png");
    // --format png gives every input an output that can be written; a .bmp kept under its own
    // extension would be refused.
    Outcome outcome = vorn("mirror -d h --format png -O out scans");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err,
              "vorn: scans: left out, not named as images vorn reads: README, drawing.svg, "
              "notes.txt; "
              "symbolic links to nothing or to a folder: gone.png; not regular files: "
              "pipe.png; folders, which only --recursive looks into: old\n"
              "vorn: 6 mirrored, 0 failed\n");
    EXPECT_EQ(filesUnder("out"),
              (std::vector<std::string>{"A.png", "b.png", "c.png", "d.png", "e.png", "f.png"}));
    // These five formats keep the pixels exactly, so they can be compared with the mirror of their
    // source. f.jfif is lossy, and for it only the format and the size are checked below.
    for (const char* lossless : {"A.PNG", "b.bmp", "c.tga", "d.pam", "e.TIF"}) {
        // The names are one letter long, so the first character is enough: "A.PNG" gives
        // "out/A.png".
        std::string output = "out/" + std::string(lossless).substr(0, 1) + ".png";
        EXPECT_EQ(mirrorDifference(output, std::string("scans/") + lossless), "") << lossless;
    }
    EXPECT_EQ(identify("%m %wx%h", "out/f.png"), "PNG 9x6");
}

// With 2x2 sampling a JPEG is built from blocks 16 pixels wide, and 1601 is 100 times 16 plus 1.
// The one column left over sits in a partial block, which cannot be moved whole to the left edge.
TEST_F(BatchTest, QuietShowsOnlyTheFailuresWithoutASummary) {
    // A JPEG that cannot be moved losslessly is re-encoded, which its line would say.
    tool(
        "convert -size 1601x64 gradient:red-navy -sampling-factor 2x2 -quality 80 photos/wide.jpg");
    Outcome outcome = vorn("mirror -d h -q -O out photos photos/missing.png");
    EXPECT_EQ(outcome.exitCode, 5);
    // The exact comparison also shows that -q hides the re-encoding, the files left out and the
    // summary, while the failure is still named.
    EXPECT_EQ(outcome.err, "vorn: photos/missing.png: No such file or directory\n");
}

// One missing folder is made without asking. For deep/er/out two parents are missing as well, and
// --parents is what allows them; the refusal without it is among the cases refused before writing.
TEST_F(BatchTest, TheOutputFolderIsMadeWithItsParentsOnlyWhenAsked) {
    Outcome outcome = vorn("mirror -d h -O made photos/a.png");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(mirrorDifference("made/a.png", "photos/a.png"), "");
    outcome = vorn("mirror -d h --parents -O deep/er/out photos/a.png");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(mirrorDifference("deep/er/out/a.png", "photos/a.png"), "");
}

// Two names without -O are the form for one file, INPUT OUTPUT, so a folder in the first place
// needs an answer that names the options for many files.
TEST_F(BatchTest, AFolderWithoutAnOutputFolderSaysWhatToAdd) {
    Outcome outcome = vorn("mirror -d h photos out.png");
    EXPECT_EQ(outcome.exitCode, 2) << "refused before anything is read, as a usage";
    EXPECT_EQ(outcome.err,
              "vorn: photos: is a folder: add --output-dir DIR to mirror its images into DIR, "
              "or --in-place to replace them\n");
}

TEST_F(BatchTest, ProgressCountsFilesOnATerminalOnly) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "script(1) is needed to give the command a terminal";
    }
    // script runs the command on a terminal of its own and copies what appears there to its
    // output, messages included. One job at a time fixes the order, so a.png is shown with 0 files
    // done and b.png with 1.
    std::string shown = tool("script -qec '" + std::string(VORN_COMMAND) +
                             " mirror -d h -j 1 -O out photos' /dev/null");
    for (const char* part : {"0 of 2 done  a.png", "1 of 2 done  b.png", "reading", "writing",
                             "vorn: 2 mirrored, 0 failed"}) {
        EXPECT_NE(shown.find(part), std::string::npos) << part << " in: " << shown;
    }
    // On a pipe only the summary (checked in the other tests).
}

// Of the four inputs two are done, one is being read and one has not started, so the summary must
// say 2 mirrored and 2 not done.
TEST_F(BatchTest, CtrlCKeepsTheFilesDoneAndLeavesNothingOfTheOnesInProgress) {
    ASSERT_EQ(mkfifo(path("photos/fifo.png").c_str(), 0600), 0);
    // One job at a time, in order: a.png and b.png are done when the pipe's turn comes.
    RunningCommand run(directory, {"mirror", "-d", "h", "-j", "1", "-O", "out", "photos/a.png",
                                   "photos/b.png", "photos/fifo.png", "photos/trip/c.png"});
    {
        // Half a file and no end: its run is reading, waiting for more, when the signal comes.
        std::string half = readFile(path("photos/a.png"));
        half.resize(half.size() / 2);
        // Opening a pipe for writing waits until someone opens it for reading, so once this line
        // is past, a run has reached fifo.png.
        std::ofstream pipe(path("photos/fifo.png"), std::ios::binary);
        pipe << half << std::flush;
        run.signal(SIGINT);
        // Waited for while the pipe is still open. Were it closed first, the run would see the end
        // of half a file and could fail by itself, instead of being stopped by the signal.
        run.wait();
    }
    // 130 is 128 plus 2, the number of SIGINT, as a shell reports a command ended by Ctrl-C.
    EXPECT_EQ(run.exitCode(), 130) << run.remainingErrors();
    EXPECT_EQ(run.remainingErrors(), "vorn: stopped: 2 mirrored, 0 failed, 2 not done\n");
    EXPECT_EQ(filesUnder("out"), (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(mirrorDifference("out/b.png", "photos/b.png"), "");
}

TEST_F(BatchTest, SignalsReachEveryRunningWorker) {
    const struct {
        int signalNumber;
        const char* name;
    } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
    // Large enough for several tiles: the filter stops at the next one.
    tool(
        "mkdir large && convert -seed 8 -size 300x200 xc: +noise Random large/a.png && "
        "cp large/a.png large/b.png");
    for (const auto& c : cases) {
        tool("rm -rf out");
        RunningCommand run(directory, {"mirror", "-d", "h", "-j", "2", "-O", "out", "large"},
                           {"VORN_TEST_HOOK=pause:filtering"});
        // Two such lines mean that both workers are in the middle of their files, so the signal
        // cannot come before the second has started.
        ASSERT_EQ(run.nextErrorLine(), "vorn: paused while filtering\n") << c.name;
        ASSERT_EQ(run.nextErrorLine(), "vorn: paused while filtering\n") << c.name;
        EXPECT_EQ(filesUnder("out").size(), 2u) << c.name << ": both temporary files there";
        run.signal(c.signalNumber);
        run.wait();
        // The two signals end the batch differently: after SIGINT it exits with a code of its own,
        // after SIGTERM it must be seen to die of the signal. In both cases nothing may remain in
        // out.
        if (c.signalNumber == SIGINT) {
            EXPECT_EQ(run.exitCode(), 130) << c.name;
        } else {
            EXPECT_TRUE(run.killedBy(SIGTERM)) << c.name;
        }
        EXPECT_EQ(filesUnder("out"), std::vector<std::string>{}) << c.name;
    }
}

// SIGKILL gives the worker no chance to tidy up, so the temporary file can only be removed from
// outside it. With one job, b.png starts after the batch has dealt with the loss of a.png.
TEST_F(BatchTest, AWorkerKilledOutrightLeavesNoTemporaryFile) {
    tool(
        "mkdir large && convert -seed 8 -size 300x200 xc: +noise Random large/a.png && "
        "cp large/a.png large/b.png");
    RunningCommand run(directory, {"mirror", "-d", "h", "-j", "1", "-O", "out", "large"},
                       {"VORN_TEST_HOOK=pause:filtering"});
    ASSERT_EQ(run.nextErrorLine(), "vorn: paused while filtering\n");
    ASSERT_EQ(filesUnder("out").size(), 1u) << "the temporary file is there";
    // As the memory killer would: no handler of the worker's sees it. This batch's one worker
    // only: other tests running meanwhile have workers of their own.
    tool("pkill -KILL -P " + std::to_string(run.pid()));
    EXPECT_EQ(run.nextErrorLine(), "vorn: large/a.png: its run was ended by signal 9\n");
    ASSERT_EQ(run.nextErrorLine(), "vorn: paused while filtering\n");  // the next file goes on
    // If the file of the killed run were still there, the count would be 2.
    EXPECT_EQ(filesUnder("out").size(), 1u) << "only the next file's temporary file";
    // Ends the batch while its second file is paused, which checks once more that a stopped run
    // leaves nothing.
    run.signal(SIGINT);
    run.wait();
    EXPECT_EQ(filesUnder("out"), std::vector<std::string>{});
}

}  // namespace
