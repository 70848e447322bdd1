// A batch shared out as a cluster shares it: input names read from a list (--files-from, -0),
// one part of them taken (--shard K/N), a report for programs (--report), and a run again with
// -n that redoes only what is missing. Outputs are checked against ImageMagick's mirror, and
// reports are read by Python's JSON parser, never by vorn's own reading.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testing/RunningCommand.h"
#include "testing/TestFiles.h"

namespace {

// Runs the vorn command on a small tree of noise images and checks what it leaves behind: exit
// codes, messages, output files and reports. The fixture's SetUp makes the images afresh for each
// test. Tests then write a list or place files, run a batch, and pass the results to three
// helpers: mirrorDifference compares pixels, filesUnder lists an output tree, and reportOf turns a
// report into sorted text. The helpers use paths relative to the scratch directory, so files a
// test creates there also count in its listings.
class ClusterTest : public ScratchDirectory {
protected:
    void SetUp() override {
        ScratchDirectory::SetUp();
        // The C++ escape puts a real newline inside the shell's single quotes, so the folder's own
        // name spans two lines.
        tool("mkdir -p photos/trip/day2 'odd/new\nline'");
        const char* names[] = {"photos/a.png",
                               "photos/b.png",
                               "photos/trip/c.png",
                               "photos/trip/day2/d.png",
                               "odd/new\nline/e.png",
                               "-x.png",
                               "-",
                               "--help"};
        // Seeds run from 40 to 47, one for each name, so the images differ and an output made from
        // the wrong input shows up as a pixel difference.
        uint32_t seed = 40;
        for (const char* name : names) {
            // The png: prefix gives a format to names without an extension, such as "-" and
            // "--help". The ./ after it keeps a leading dash from being read as an option, and "-"
            // from meaning standard output.
            tool("convert -seed " + std::to_string(seed++) +
                 " -size 7x5 xc: +noise Random 'png:./" + name + "'");
        }
    }
    // "" when output holds input mirrored left-right, as ImageMagick mirrors it.
    std::string mirrorDifference(const std::string& output, const std::string& input) {
        // The reference is made in the scratch directory and removed again below, so a later
        // listing of that directory doesn't find it.
        tool("convert 'png:./" + input + "' -flop ref.png");
        std::string difference = pixelDifference(output, "ref.png");
        tool("rm ref.png");
        return difference;
    }
    // Returns file names relative to folder, without the leading ./ that find prints. The folder
    // must exist, since a failed cd keeps find from running.
    std::vector<std::string> filesUnder(const std::string& folder) {
        // NUL ends each name here because a name in these tests can hold a newline, which would
        // split it in two in a plain listing.
        std::string listed = tool("cd '" + folder + "' && find . -type f -print0 | sort -z");
        std::vector<std::string> names;
        // Each pass takes the bytes up to the next NUL and drops the two of "./". For "./a.png"
        // the NUL is at 7, so substr(2, 5) gives "a.png". An empty listing gives no names.
        for (size_t start = 0, end; (end = listed.find('\0', start)) != std::string::npos;
             start = end + 1) {
            names.push_back(listed.substr(start + 2, end - start - 2));
        }
        return names;
    }
    // The report's lines as "INPUT STATUS EXIT MIRRORED_BY", sorted, each line parsed strictly
    // as JSON; a line that is not fails the tool and the test.
    std::string reportOf(const std::string& report) {
        // Splitting on newline must leave an empty last piece, which proves the final line was
        // ended; an empty report passes and prints nothing. Sorting by input makes the result
        // independent of the order in which files finished, while a duplicate line still prints
        // twice. A JSON null prints as None. Output, message and seconds must be present, but
        // their values aren't compared.
        return tool(
            "python3 -c 'import json, sys\n"
            "lines = open(sys.argv[1], encoding=\"utf-8\", newline=\"\\n\").read().split(\"\\n\")\n"
            "assert lines.pop() == \"\", \"the last line is whole\"\n"
            "for r in sorted((json.loads(line) for line in lines), key=lambda r: r[\"input\"]):\n"
            "    assert set(r) >= {\"output\", \"message\", \"seconds\"}, r\n"
            "    print(r[\"input\"], r[\"status\"], r[\"exit\"], r[\"mirrored_by\"])' '" +
            report + "'");
    }
};

TEST_F(ClusterTest, ListedNamesAreMirroredKeepingTheirFolders) {
    struct Mirrored {
        std::string output;  // under out/
        std::string input;
    };
    // The last case needs the scratch directory's parent to be five characters long with its
    // slashes, as /tmp/ is. For /tmp/abc the list holds /tmp/abc/photos/a.png and
    // ../abc/photos/b.png, and the outputs land in out/tmp/abc/photos and out/abc/photos.
    const struct {
        const char* label;
        // A std::string, since a list may hold NUL bytes. The case with them passes its length, 18
        // + 1 + 12 + 1 = 32; without it the text would end at the first NUL.
        std::string list;
        const char* arguments;
        // The complete set of files expected under out, not a sample. An input given on the
        // command line lands directly in out, while a listed one keeps its folder.
        std::vector<Mirrored> mirrored;
    } cases[] = {
        {"one a line",
         "photos/a.png\nphotos/trip/c.png\n",
         "",
         {{"photos/a.png", "photos/a.png"}, {"photos/trip/c.png", "photos/trip/c.png"}}},
        {"no newline at the end, empty lines passed over",
         "\nphotos/a.png\n\nphotos/b.png",
         "",
         {{"photos/a.png", "photos/a.png"}, {"photos/b.png", "photos/b.png"}}},
        {"ended by NUL bytes, a newline in a name",
         std::string("odd/new\nline/e.png\0photos/b.png\0", 32),
         "-0",
         {{"odd/new\nline/e.png", "odd/new\nline/e.png"}, {"photos/b.png", "photos/b.png"}}},
        {"beside an input on the command line",
         "photos/a.png\n",
         "photos/b.png",
         {{"b.png", "photos/b.png"}, {"photos/a.png", "photos/a.png"}}},
        {"a folder in the list, its tree with -r",
         "photos/trip\n",
         "-r",
         {{"photos/trip/c.png", "photos/trip/c.png"},
          {"photos/trip/day2/d.png", "photos/trip/day2/d.png"}}},
        {"names like options and like standard input are files",
         "-x.png\n-\n--help\n",
         "--format png",
         {{"--help.png", "--help"}, {"-.png", "-"}, {"-x.png", "-x.png"}}},
        {"leading / and ../ are left out below the output folder",
         directory + "/photos/a.png\n../" + directory.substr(5) + "/photos/b.png\n",
         "",
         {{directory.substr(1) + "/photos/a.png", "photos/a.png"},
          {directory.substr(5) + "/photos/b.png", "photos/b.png"}}},
    };
    for (const auto& c : cases) {
        // Outputs of the previous case would otherwise be counted as extra files in this one.
        tool("rm -rf out");
        writeFile(path("list"), c.list);
        Outcome outcome = vorn(std::string("mirror -d h -O out --files-from list ") + c.arguments);
        ASSERT_EQ(outcome.exitCode, 0) << c.label << ": " << outcome.err;
        std::set<std::string> outputs;
        for (const Mirrored& file : c.mirrored) {
            outputs.insert(file.output);
            EXPECT_EQ(mirrorDifference("out/" + file.output, file.input), "")
                << c.label << ": " << file.output;
        }
        // Comparing whole sets also catches a file written under an unexpected name, which the
        // pixel checks above can't see. Sets make the order that sort gives irrelevant.
        std::vector<std::string> made = filesUnder("out");
        EXPECT_EQ(std::set<std::string>(made.begin(), made.end()), outputs) << c.label;
    }
}

TEST_F(ClusterTest, AListFromStandardInputAndInPlace) {
    // The run below replaces photos/a.png itself, so the unmirrored pixels must be kept first to
    // have something to compare with.
    tool("cp photos/a.png a-before.png");
    Outcome outcome = vorn("mirror -d h --in-place --files-from - < /dev/null");
    EXPECT_EQ(outcome.exitCode, 2) << "an empty list and no other input: " << outcome.err;
    // The exit status of a pipeline is that of its last command, so the outcome is vorn's and not
    // printf's.
    outcome =
        shell("printf 'photos/a.png\\n' | " VORN_COMMAND " mirror -d h --in-place --files-from -");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(mirrorDifference("photos/a.png", "a-before.png"), "");
}

TEST_F(ClusterTest, ListsThatCannotBeOnesAreRefusedBeforeAnythingIsWritten) {
    tool("mkdir folder");
    // The length is given so the string runs past its NUL: 13 bytes for the first line, then 7 + 1
    // + 6 for the second, 27 in all.
    writeFile(path("nul-in-lines"), std::string("photos/a.png\nphotos/\0b.png\n", 27));
    // One byte over the limit of 4095 when read by lines. Read with -0, the file has no NUL at
    // all, so its whole 4110 bytes are name 1, which is why the two messages differ.
    writeFile(path("long-name"), "photos/a.png\n" + std::string(4096, 'x') + "\n");
    writeFile(path("empty"), "\n\n");
    writeFile(path("windows-lines"), "photos/a.png\r\nphotos/b.png\r\n");
    // Exit code 2 goes with a list whose content is refused, 5 with a file that can't be read or
    // written. /dev/zero never ends and has no newline, so its refusal must come without waiting
    // for the end of a line or of the file.
    const struct {
        const char* arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {"--files-from nul-in-lines", 2,
         "vorn: nul-in-lines: line 2 holds a NUL byte: a list of names ended by NUL bytes "
         "(find -print0) needs --null\n"},
        {"--files-from long-name", 2,
         "vorn: long-name: line 2 is longer than 4095 bytes, more than a file name can be\n"},
        {"-0 --files-from long-name", 2, "vorn: long-name: name 1 is longer than 4095 bytes"},
        {"--files-from empty", 2, "vorn: empty: names no file\n"},
        {"--files-from windows-lines", 2,
         "vorn: windows-lines: line 1 ends in a carriage return: the list has Windows line ends; "
         "write it with a newline alone after each name, or with --null\n"},
        {"--files-from /dev/zero", 2, "vorn: /dev/zero: line 1 holds a NUL byte"},
        {"--files-from missing", 5, "vorn: missing: cannot be read: No such file or directory\n"},
        {"--files-from folder", 5, "vorn: folder: cannot be read: Is a directory\n"},
        {"photos/a.png --report no/such/folder/r.jsonl", 5,
         "vorn: no/such/folder/r.jsonl: cannot be written: No such file or directory\n"},
    };
    // Taken after the fixtures are written, so anything a refused run creates, the out folder
    // included, makes the listings differ.
    std::vector<std::string> before = entries();
    for (const auto& c : cases) {
        Outcome outcome = vorn(std::string("mirror -d h -O out ") + c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.arguments;
        // Position 0 means the error text starts with the message; some cases give only its
        // beginning.
        EXPECT_EQ(outcome.err.find(c.message), 0u) << c.arguments << ": " << outcome.err;
        EXPECT_TRUE(isOneLine(outcome.err)) << outcome.err;
        EXPECT_EQ(entries(), before) << c.arguments;
    }
}

// A report never overwrites a file of the batch, nor one that holds anything but a report: a
// wildcard after --report gives it a photo's name.
TEST_F(ClusterTest, AReportThatWouldOverwriteAFileIsRefusedBeforeAnythingIsWritten) {
    writeFile(path("list"), "photos/a.png\n");
    // One line with just an input key is enough for the file to count as an old report, which may
    // be replaced.
    writeFile(path("old.jsonl"), "{\"input\":\"x\"}\n");
    // In the first case --report takes photos/a.png as its value, so that photo isn't an input and
    // only its content can get it refused. In the third, out/b.png doesn't exist yet and is
    // refused as an output still to be made.
    const struct {
        const char* arguments;
        const char* message;  // the line's start; "" where the report is written
    } cases[] = {
        {"--report photos/a.png photos/b.png",
         "vorn: --report: photos/a.png holds something other than a report"},
        {"--report photos/b.png photos/b.png",
         "vorn: --report: photos/b.png is a file of the batch"},
        {"--report out/b.png photos/b.png", "vorn: --report: out/b.png is a file of the batch"},
        {"--files-from list --report list", "vorn: --report: list is a file of the batch"},
        {"--report old.jsonl photos/b.png", ""},
    };
    for (const auto& c : cases) {
        tool("rm -rf out");
        std::string photo = readFile(path("photos/a.png")), list = readFile(path("list"));
        Outcome outcome = vorn(std::string("mirror -d h -O out ") + c.arguments);
        if (*c.message == '\0') {
            EXPECT_EQ(outcome.exitCode, 0) << c.arguments << ": " << outcome.err;
            // Exactly one line is expected, so the old line for "x" must have been replaced and
            // not added to.
            EXPECT_EQ(reportOf("old.jsonl"), "photos/b.png mirrored 0 module\n") << c.arguments;
            continue;
        }
        EXPECT_EQ(outcome.exitCode, 2) << c.arguments;
        EXPECT_EQ(outcome.err.find(c.message), 0u) << c.arguments << ": " << outcome.err;
        EXPECT_TRUE(readFile(path("photos/a.png")) == photo) << c.arguments;
        EXPECT_TRUE(readFile(path("list")) == list) << c.arguments;
        EXPECT_FALSE(std::filesystem::exists(path("out"))) << c.arguments << ": nothing written";
    }
}

// A list names what a search found: what is not an image is left out and named on one line, as
// a folder's other files are, and the images go on.
TEST_F(ClusterTest, ListedNamesThatAreNoImagesAreLeftOutAndNamed) {
    writeFile(path("photos/notes.txt"), "not an image");
    writeFile(path("photos/.DS_Store"), "");
    // The list is written beside photos, not inside it, so find doesn't list it. It holds six
    // names: four images, notes.txt and .DS_Store.
    tool("find photos -type f -print0 > photos.list");
    Outcome outcome = vorn("mirror -d h -O out --files-from photos.list -0");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("vorn: photos.list: left out, not named as images vorn reads: "),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("photos/notes.txt"), std::string::npos) << outcome.err;
    EXPECT_EQ(filesUnder("out/photos").size(), 4u) << outcome.err;

    // Quiet, as an array job's tasks run: the names left out are in the reports, each once.
    std::string reports;
    // Shards count from 1, so 1/3, 2/3 and 3/3 together cover the list.
    for (int index = 1; index <= 3; ++index) {
        std::string report = "part" + std::to_string(index) + ".jsonl";
        Outcome part = vorn("mirror -d h -q -O parts --files-from photos.list -0 --report " +
                            report + " --shard " + std::to_string(index) + "/3");
        ASSERT_EQ(part.exitCode, 0) << index << ": " << part.err;
        EXPECT_EQ(part.err, "") << index;
        // Reports can simply be joined because each one ends with a whole line. A name handled by
        // two shards would then show twice in the sorted text, and one handled by none would be
        // absent.
        reports += readFile(path(report));
    }
    writeFile(path("all.jsonl"), reports);
    EXPECT_EQ(reportOf("all.jsonl"),
              "photos/.DS_Store skipped 0 None\nphotos/a.png mirrored 0 module\n"
              "photos/b.png mirrored 0 module\nphotos/notes.txt skipped 0 None\n"
              "photos/trip/c.png mirrored 0 module\nphotos/trip/day2/d.png mirrored 0 module\n")
        << "a line for each name of the list";

    // A list of nothing but such names says so, and why.
    tool("find photos -name '*.txt' > texts.list");
    Outcome none = vorn("mirror -d h -O none --files-from texts.list");
    EXPECT_EQ(none.exitCode, 2) << none.err;
    EXPECT_EQ(none.err,
              "vorn: texts.list: names no image file, only names vorn does not read as images "
              "(photos/notes.txt): give --format to take every name as an image\n");
    EXPECT_FALSE(std::filesystem::exists(path("none")));
}

TEST_F(ClusterTest, TheReportSaysWhatBecameOfEachFile) {
    writeFile(path("photos/broken.png"), "not an image at all");
    // The output for b.png is there before the run, so -n must skip it.
    tool("mkdir -p out/photos && cp photos/a.png out/photos/b.png");
    // The last name is never created, so the list holds one file for each fate: mirrored, skipped,
    // unreadable as an image, and not there.
    writeFile(path("list"), "photos/a.png\nphotos/b.png\nphotos/broken.png\nphotos/missing.png\n");
    const char* expected =
        "photos/a.png mirrored 0 module\n"
        "photos/b.png skipped 0 None\n"
        "photos/broken.png failed 5 None\n"
        "photos/missing.png failed 5 None\n";
    Outcome toFile = vorn("mirror -d h -n -O out --files-from list --report r.jsonl");
    // Failed files set the batch's exit code, yet they don't stop the others: a.png is still
    // mirrored, as checked below.
    EXPECT_EQ(toFile.exitCode, 5) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(reportOf("r.jsonl"), expected);
    EXPECT_EQ(mirrorDifference("out/photos/a.png", "photos/a.png"), "");

    // Without this the second run would find the output of the first and report a.png as skipped,
    // and the same expected text wouldn't match.
    tool("rm out/photos/a.png");
    Outcome toOutput = vorn("mirror -d h -n -O out --files-from list --report -");
    EXPECT_EQ(toOutput.exitCode, 5) << toOutput.err;
    writeFile(path("out.jsonl"), toOutput.out);
    EXPECT_EQ(reportOf("out.jsonl"), expected) << "standard output holds the report alone";
}

TEST_F(ClusterTest, ARunAgainWithNoClobberRedoesOnlyWhatIsMissing) {
    // The folder is given on the command line, so outputs drop its name (out/b.png) while the
    // report keeps it in the input (photos/b.png).
    Outcome first = vorn("mirror -d h -n -r -O out --report first.jsonl photos");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(reportOf("first.jsonl"),
              "photos/a.png mirrored 0 module\nphotos/b.png mirrored 0 module\n"
              "photos/trip/c.png mirrored 0 module\nphotos/trip/day2/d.png mirrored 0 module\n");
    // One output at the top and one two folders down go missing; the two left in place must come
    // back as skipped.
    tool("rm out/b.png out/trip/day2/d.png");
    Outcome again = vorn("mirror -d h -n -r -O out --report again.jsonl photos");
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(reportOf("again.jsonl"),
              "photos/a.png skipped 0 None\nphotos/b.png mirrored 0 module\n"
              "photos/trip/c.png skipped 0 None\nphotos/trip/day2/d.png mirrored 0 module\n");
    EXPECT_EQ(mirrorDifference("out/b.png", "photos/b.png"), "");
    EXPECT_EQ(mirrorDifference("out/trip/day2/d.png", "photos/trip/day2/d.png"), "");
}

TEST_F(ClusterTest, ShardsTogetherMirrorEveryFileOnce) {
    const std::string all =
        "photos/a.png mirrored 0 module\nphotos/b.png mirrored 0 module\n"
        "photos/trip/c.png mirrored 0 module\nphotos/trip/day2/d.png mirrored 0 module\n";
    std::string reports;
    for (int index = 1; index <= 3; ++index) {
        std::string report = "part" + std::to_string(index) + ".jsonl";
        // The three parts run one after another into the same out folder, each with its own
        // report, as a second run on the same report would replace it.
        Outcome outcome = vorn("mirror -d h -r -O out --report " + report + " --shard " +
                               std::to_string(index) + "/3 photos");
        ASSERT_EQ(outcome.exitCode, 0) << index << ": " << outcome.err;
        reports += readFile(path(report));
    }
    writeFile(path("all.jsonl"), reports);
    // Which part takes which file isn't checked, only that the joined reports name each file once.
    EXPECT_EQ(reportOf("all.jsonl"), all) << "each file in one part's report only";
    EXPECT_EQ(filesUnder("out"),
              (std::vector<std::string>{"a.png", "b.png", "trip/c.png", "trip/day2/d.png"}));
    EXPECT_EQ(mirrorDifference("out/trip/c.png", "photos/trip/c.png"), "");
}

TEST_F(ClusterTest, ABatchStoppedBySignalLeavesOnlyWholeLines) {
    // The two outputs there already are settled and reported before the next file's run,
    // which the signal stops while it filters.
    tool("mkdir out && cp photos/a.png out/a.png && cp photos/b.png out/b.png");
    // With one job the files go in order, so the error lines can be awaited one by one.
    RunningCommand run(
        directory,
        {"mirror", "-d", "h", "-j", "1", "-n", "-r", "-O", "out", "--report", "r.jsonl", "photos"},
        {"VORN_TEST_HOOK=pause:filtering"});
    ASSERT_EQ(run.nextErrorLine(), "vorn: out/a.png: exists, skipped\n");
    ASSERT_EQ(run.nextErrorLine(), "vorn: out/b.png: exists, skipped\n");
    // Waiting for this line makes sure the third file has started before the signal is sent; sent
    // earlier, it could stop the run before the skipped files were reported.
    ASSERT_EQ(run.nextErrorLine(), "vorn: paused while filtering\n");
    run.signal(SIGTERM);
    run.wait();
    // The process must end by the signal itself, not by an exit code of its own, so that whoever
    // started it can tell.
    EXPECT_TRUE(run.killedBy(SIGTERM));
    EXPECT_EQ(reportOf("r.jsonl"), "photos/a.png skipped 0 None\nphotos/b.png skipped 0 None\n")
        << "no line for the file the signal stopped";
}

}  // namespace
