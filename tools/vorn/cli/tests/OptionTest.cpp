// The spellings of vorn mirror's options that users reach for: --name=value, short forms alone
// or bundled, h/v/b for the directions, and -- before files whose names start with -. Each
// spelling must give the same pixels as the long one, checked against ImageMagick's own mirror.
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/TestFiles.h"

namespace {

// Runs the vorn command as a user would, through vorn(), and judges it by exit code, by what it
// writes to its two streams and by the files it leaves. Each test starts from the pictures SetUp
// makes: in.png, a copy named -x.png, and ref1.png to ref3.png, which ImageMagick mirrored. Most
// tests are a table walked by one loop, so a new spelling or refusal is a new row. Rows of a table
// share one scratch directory, so the loops clear outputs or compare the directory's entries to
// keep one row from hiding another's result.
class OptionTest : public ScratchDirectory {
protected:
    // The base set-up goes first because the commands after it read and write files by relative
    // name. in.png must come before the copy and the references, which are made from it.
    void SetUp() override {
        ScratchDirectory::SetUp();
        // Noise has no symmetry to hide a mistake: a picture mirrored the wrong way, or not at
        // all, differs from its reference. The fixed seed is there to give the same picture on
        // every run.
        tool("convert -seed 5 -size 12x7 xc: +noise Random in.png");
        // The ./ keeps cp from reading -x.png as options of its own.
        tool("cp in.png ./-x.png");
        // The number ties a table's direction column to a reference: 1 is horizontal, 2 vertical
        // and 3 both, so a row with direction 2 is compared with ref2.png.
        for (int direction = 1; direction <= 3; ++direction) {
            tool(std::string("convert in.png ") + magickMirror[direction] + " ref" +
                 std::to_string(direction) + ".png");
        }
    }
};

// The -qn row works because new.png does not exist when it runs: -n would skip an existing output
// and leave nothing new to compare. The out.bin row takes its format from --format=png, as its
// name gives none.
TEST_F(OptionTest, EverySpellingOfTheOptionsMirrorsTheSameWay) {
    const struct {
        const char* label;
        const char* arguments;
        // The output as the check opens it, which can differ from the argument: -y.png is looked
        // up as ./-y.png, so that its name no longer starts with a dash.
        const char* output;
        int direction;
    } cases[] = {
        {"long words", "--direction horizontal in.png out.png", "out.png", 1},
        {"long with =", "--direction=vertical in.png out.png", "out.png", 2},
        {"short, value apart", "-d both in.png out.png", "out.png", 3},
        {"short, value attached", "-dh in.png out.png", "out.png", 1},
        {"letter for vertical", "--direction v in.png out.png", "out.png", 2},
        {"letter for both", "--direction=b in.png out.png", "out.png", 3},
        {"bundled flags", "-qn -d h in.png new.png", "new.png", 1},
        {"format with =", "-d v --format=png in.png out.bin", "out.bin", 2},
        {"options after the files", "in.png out.png -d b", "out.png", 3},
        {"-- before a file named -x.png", "-d h -- -x.png out.png", "out.png", 1},
        {"-- with an output named -y.png", "-d v -- in.png -y.png", "./-y.png", 2},
    };
    for (const auto& c : cases) {
        // Several rows write out.png, so a file left by an earlier row could pass for the result
        // of a run that wrote nothing. A row with a new output name needs that name added here.
        tool("rm -f out.png new.png out.bin ./-y.png");
        Outcome outcome = vorn(std::string("mirror ") + c.arguments);
        // A failed run ends the test here, since there would be no output worth comparing; the
        // checks after it let the remaining rows go on.
        ASSERT_EQ(outcome.exitCode, 0) << c.label << ": " << outcome.err;
        EXPECT_EQ(outcome.err, "") << c.label;
        // An empty string is the answer for equal pixels. For the row -dh, direction 1 compares
        // out.png with ref1.png.
        EXPECT_EQ(pixelDifference(c.output, "ref" + std::to_string(c.direction) + ".png"), "")
            << c.label;
    }
}

// Some rows name files that SetUp never makes, such as list or a.png, and still expect a message
// about the options, so the options have to be judged before a missing file is reported. The
// --shard rows fix the range of K as 1 to N: 0/4 and 5/4 are both refused.
TEST_F(OptionTest, MisspelledOptionsAreUsageErrorsThatTouchNothing) {
    const struct {
        const char* arguments;
        // Only the start of the expected line, so the wording after it can change without touching
        // the row.
        const char* message;
    } cases[] = {
        {"-d h -x.png out.png", "vorn: -x: unknown option (see vorn mirror --help; put --"},
        {"-d sideways in.png out.png", "vorn: --direction: is horizontal, vertical or both"},
        {"-d", "vorn: -d: needs a value"},
        {"--direction", "vorn: --direction: needs a value"},
        {"-d h --lossless=yes in.png out.webp", "vorn: --lossless: takes no value"},
        {"-d h --quality= in.png out.jpg", "vorn: --quality: takes a whole number"},
        {"-d h --colour=red in.png out.png", "vorn: --colour: unknown option"},
        {"-d h -j 4 in.png out.png", "vorn: --jobs: works on a batch: add --output-dir"},
        {"-d h -r in.png out.png", "vorn: --recursive: works on a batch"},
        {"-d h -j 0 -O dir in.png", "vorn: --jobs: takes a whole number from 1 to 1024"},
        {"-d h -O dir --in-place in.png", "vorn: --in-place: replaces each input, so it takes no"},
        {"-d h --in-place --format jpg in.png", "vorn: --in-place: keeps each file's format"},
        {"-d h --in-place -n in.png", "vorn: --no-clobber: would leave every input as it is"},
        {"-d h -O dir", "vorn: mirror: needs at least one INPUT"},
        {"-d h -O dir -", "vorn: -: standard input cannot be one of a batch's inputs"},
        {"-d h -O dir --format xyz in.png", "vorn: --format: vorn does not write xyz files"},
        {"-d h --output-dir= in.png", "vorn: --output-dir: needs a folder"},
        {"-d h in.png a.png b.png", "vorn: mirror: takes one INPUT and one OUTPUT file, or INPUT"},
        {"-d h --shard 0/4 -O dir in.png", "vorn: --shard: takes K/N, part K of N"},
        {"-d h --shard 5/4 -O dir in.png", "vorn: --shard: takes K/N, part K of N"},
        {"-d h --shard a/b -O dir in.png", "vorn: --shard: takes K/N, part K of N"},
        {"-d h --shard 4 -O dir in.png", "vorn: --shard: takes K/N, part K of N"},
        {"-d h --shard 1/2/3 -O dir in.png", "vorn: --shard: takes K/N, part K of N"},
        {"-d h --shard=-1/4 -O dir in.png", "vorn: --shard: takes K/N, part K of N"},
        {"-d h --shard 1/4 in.png out.png", "vorn: --shard: works on a batch: add --output-dir"},
        {"-d h --report r.jsonl in.png out.png", "vorn: --report: works on a batch"},
        {"-d h --files-from list in.png out.png", "vorn: --files-from: works on a batch"},
        {"-d h -0 in.png out.png", "vorn: --null: works on a batch"},
        {"-d h -0 -O dir in.png", "vorn: --null: tells how the names in --files-from FILE end"},
        {"-d h --files-from a --files-from b -O dir", "vorn: --files-from: is given twice"},
        {"-d h --files-from= -O dir", "vorn: --files-from: needs a file (- for standard input)"},
        {"-d h --report= -O dir in.png", "vorn: --report: needs a file (- for standard output)"},
    };
    // Taken once for the whole table, so a file made by any row shows in the comparison after the
    // loop, though not which row made it.
    std::vector<std::string> before = entries();
    for (const auto& c : cases) {
        Outcome outcome = vorn(std::string("mirror ") + c.arguments);
        EXPECT_EQ(outcome.exitCode, 2) << c.arguments;
        // Position 0 means the error output begins with the message; text found later, or not at
        // all, fails.
        EXPECT_EQ(outcome.err.find(c.message), 0u) << c.arguments << ": " << outcome.err;
        EXPECT_TRUE(isOneLine(outcome.err)) << outcome.err;
    }
    EXPECT_EQ(entries(), before);
}

// One rule for the options only some formats take: given for an output that cannot honour it,
// an option is a usage error that touches nothing, for one file and for every output of a batch,
// before any file starts. The formats that take it go on taking it.
TEST_F(OptionTest, AnOptionTheOutputCannotHonourIsRefusedForOneFileAndForABatch) {
    // The folder mixes formats on purpose: --quality 80 is refused for the batch because of a.png,
    // though b.jpg could take it, and --compression 9 because of b.jpg.
    tool("mkdir photos && cp in.png photos/a.png && convert in.png photos/b.jpg");
    // Two TIFF inputs that differ in compression: with no --compression given, --quality is
    // refused for lzw.tif and honoured for jpeg.tif.
    tool("convert in.png -compress lzw lzw.tif && convert in.png -compress jpeg jpeg.tif");
    const struct {
        const char* arguments;
        const char* message;  // the whole line; "" where the option is honoured
    } cases[] = {
        {"-d h --quality 80 in.png out.png",
         "vorn: --quality: does not apply to PNG (out.png); it is for JPEG, WebP, HEIF, AVIF, "
         "JPEG XL and JPEG 2000, and TIFF with --compression jpeg or webp"},
        {"-d h --lossless in.png out.jpg",
         "vorn: --lossless: does not apply to JPEG (out.jpg); it is for WebP, JPEG XL and JPEG "
         "2000, and the formats that are always lossless (PNG, TIFF, PNM)"},
        {"-d h --lossless in.png out.gif", "vorn: --lossless: does not apply to GIF (out.gif); "},
        {"-d h --compression deflate in.png out.jpg",
         "vorn: --compression: does not apply to JPEG (out.jpg); it is for TIFF and PNG output "
         "only"},
        {"-d h --quality 70 in.png out.tif", "vorn: --quality: does not apply to TIFF (out.tif); "},
        // Told once the input's header is read, before any pixel is: its own compression.
        {"-d h --quality 70 lzw.tif out.tif",
         "vorn: --quality: does not apply to TIFF (out.tif); it is for JPEG, WebP, HEIF, AVIF, "
         "JPEG XL and JPEG 2000, and TIFF with --compression jpeg or webp or a TIFF input's own "
         "JPEG or WebP compression, and this one is written with lzw compression"},
        {"-d h --lossless jpeg.tif out.tif",
         "vorn: --lossless: cannot be kept by TIFF (out.tif) in the input's own JPEG compression"},
        {"-d h --quality 70 --lossless in.png out.webp",
         "vorn: --quality: asks for lossy output, and --lossless for lossless: give one of them"},
        {"-d h --lossless --compression jpeg in.png out.tif",
         "vorn: --lossless: asks for lossless output, and --compression jpeg for lossy: give one "
         "of them"},
        {"-d h --format png in.png out.jpg",
         "vorn: out.jpg: the name says JPEG and --format says PNG: drop --format or rename the "
         "output"},
        {"-d h --quality 80 --format png in.png -", "vorn: --quality: does not apply to PNG; "},
        {"-d h --quality 80 -O out photos", "vorn: --quality: does not apply to PNG (out/a.png); "},
        {"-d h --quality 80 -O out --format png photos",
         "vorn: --quality: does not apply to PNG; "},
        {"-d h --lossless --in-place photos/b.jpg",
         "vorn: --lossless: does not apply to JPEG (photos/b.jpg); "},
        {"-d h --reencode in.png out.png",
         "vorn: --reencode: does not apply to PNG (out.png); it is for JPEG output, which a JPEG "
         "input otherwise reaches with its blocks moved losslessly"},
        {"-d h --reencode -O out photos", "vorn: --reencode: does not apply to PNG (out/a.png); "},
        {"-d h --compression 9 -O out photos",
         "vorn: --compression: does not apply to JPEG (out/b.jpg); "},
        {"-d h --compression 9 --format tif -O out photos",
         "vorn: --compression: TIFF takes none, lzw, deflate, zstd, packbits, jpeg, webp"},
        // Honoured, so not refused.
        {"-d h --quality 80 in.png out.jpg", ""},
        {"-d h --quality 60 --compression jpeg photos/b.jpg out.tif", ""},
        {"-d h --quality 60 jpeg.tif out.tif", ""},
        {"-d h --lossless in.png out.webp", ""},
        {"-d h --lossless in.png out.png", ""},
        {"-d h --lossless --compression webp photos/b.jpg out.tif", ""},
        {"-d h --compression 9 in.png out.png", ""},
        {"-d h --reencode photos/b.jpg out.jpg", ""},
        {"-d h --format png in.png out.bin", ""},
    };
    for (const auto& c : cases) {
        // Taken afresh for each row, so that a failure names the row that caused it.
        std::vector<std::string> before = entries();
        // An --in-place run would replace b.jpg under the same name, which a list of entries need
        // not show, so its bytes are compared too.
        std::string photos = readFile(path("photos/b.jpg"));
        Outcome outcome = vorn(std::string("mirror ") + c.arguments);
        // This branch has to come before the message check: an empty string is found at position 0
        // of any text, so that check would prove nothing for an honoured row.
        if (*c.message == '\0') {
            EXPECT_EQ(outcome.exitCode, 0) << c.arguments << ": " << outcome.err;
            // Covers every output name of the honoured rows, so the next row starts without them.
            tool("rm -f out.jpg out.tif out.webp out.png out.bin");
            continue;
        }
        EXPECT_EQ(outcome.exitCode, 2) << c.arguments;
        // Matching from position 0 lets a row give just the beginning of the line, as the out.gif
        // row does.
        EXPECT_EQ(outcome.err.find(c.message), 0u) << c.arguments << ": " << outcome.err;
        EXPECT_TRUE(isOneLine(outcome.err)) << c.arguments << ": " << outcome.err;
        // Matters most for the row whose output is -, where picture data would go to standard
        // output.
        EXPECT_EQ(outcome.out, "") << c.arguments;
        EXPECT_EQ(entries(), before) << c.arguments << ": nothing made";
        EXPECT_EQ(readFile(path("photos/b.jpg")), photos) << c.arguments << ": nothing replaced";
    }
}

// Every name of a format is its format, in either case: .jfif and .jpe are JPEG names.
TEST_F(OptionTest, OutputNamesInEverySpellingOfTheirFormat) {
    const struct {
        const char* arguments;
        const char* output;
        const char* format;  // as ImageMagick identifies the file
    } cases[] = {
        {"in.png out.jfif", "out.jfif", "JPEG"},
        {"in.png OUT.JFIF", "OUT.JFIF", "JPEG"},
        {"in.png out.jpe", "out.jpe", "JPEG"},
        {"--format jfif in.png out.jpg", "out.jpg", "JPEG"},
        {"in.png OUT.TIF", "OUT.TIF", "TIFF"},
        {"--format JFIF in.png -", "-", "JPEG"},
        // .pnm is whichever of PBM, PGM and PPM the picture is.
        {"--format ppm in.png out.pnm", "out.pnm", "PPM"},
        {"--format pnm in.png out.ppm", "out.ppm", "PPM"},
        {"--format pgm gray.png out.pnm", "out.pnm", "PGM"},
        {"--format pnm gray.png out.pgm", "out.pgm", "PGM"},
    };
    // The grey picture is the counterpart of in.png: the same --format pnm has to give PGM for it
    // and PPM for the coloured one.
    tool("convert in.png -colorspace gray gray.png");
    for (const auto& c : cases) {
        // Output to - is sent to a file named piped by the shell, so that identify has a file to
        // look at.
        std::string written = std::string(c.output) == "-" ? "piped" : c.output;
        Outcome outcome = vorn(std::string("mirror -d h ") + c.arguments +
                               (written == "piped" ? " > piped" : ""));
        ASSERT_EQ(outcome.exitCode, 0) << c.arguments << ": " << outcome.err;
        EXPECT_EQ(identify("%m", written), c.format) << c.arguments;
        // out.jpg aside, out.pnm is the name to watch: one row expects PPM in it and a later one
        // PGM, so each must be judged on its own file.
        tool("rm -f '" + written + "'");
    }
}

// Each short form is held to the full text of its long form. The checks on vorn 2.0 and
// --output-dir keep two equally empty or wrong texts from passing, and the first needs updating
// when the version moves past 2.0.
TEST_F(OptionTest, ShortFormsForVersionAndHelp) {
    Outcome version = vorn("-V");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, vorn("--version").out);
    EXPECT_EQ(version.out.find("vorn 2.0"), 0u);
    Outcome help = vorn("mirror -h");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, vorn("mirror --help").out);
    EXPECT_NE(help.out.find("--output-dir"), std::string::npos);
}

TEST_F(OptionTest, NoClobberLeavesAnExistingOutputAndSaysSo) {
    // The text is no picture, so any write by vorn would change it.
    writeFile(path("out.png"), "an earlier result");
    Outcome outcome = vorn("mirror -n -d h in.png out.png");
    EXPECT_EQ(outcome.exitCode, 0);
    // A skipped output counts as success, so this line, compared whole with its newline, is how
    // the user learns that nothing was written.
    EXPECT_EQ(outcome.err, "vorn: out.png: exists, skipped\n");
    EXPECT_EQ(readFile(path("out.png")), "an earlier result");
    // Runs against the same out.png, still in place, so the skip happens again and only its
    // message goes away.
    Outcome quiet = vorn("mirror -n -q -d h in.png out.png");
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "") << "-q: errors only";
}

TEST_F(OptionTest, QuietShowsNoProgressEvenOnATerminal) {
    // Without script the test is skipped rather than failed.
    if (std::system("command -v script >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "script(1) is needed to give the command a terminal";
    }
    tool("convert -seed 3 -size 600x300 xc: +noise Random big.png");
    // script runs the command on a pseudo-terminal: -q silences its own start and end messages, -e
    // passes on the command's exit code, and the recording goes to /dev/null. What tool returns is
    // then what the terminal showed.
    std::string shown = tool("script -qec '" + std::string(VORN_COMMAND) +
                             " mirror -q -d both big.png out.png' /dev/null");
    EXPECT_EQ(shown, "");
    // The control for the check above: if this run showed nothing either, the silence would say
    // nothing about -q.
    EXPECT_NE(tool("script -qec '" + std::string(VORN_COMMAND) +
                   " mirror -d both big.png out.png' /dev/null"),
              "")
        << "without -q the same run shows its progress";
}

}  // namespace
