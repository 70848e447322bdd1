// The vorn command as a user meets it: its words, its one-line messages and exit codes for
// every kind of failure, About, version and help, the progress bar and the demo.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "repairs/PngChunks.h"
#include "resources/AboutText.h"
#include "testing/TestFiles.h"

namespace {

// True for "vorn: SUBJECT: SUBJECT ...", a message that says its subject twice.
bool repeatsItsSubject(const std::string& message) {
    // The search starts after the 6 characters of "vorn: ", so that prefix's own colon is not
    // taken for the end of the subject. On a message shorter than that, find returns npos and the
    // next test answers false.
    size_t subjectEnd = message.find(": ", 6);
    if (message.compare(0, 6, "vorn: ") != 0 || subjectEnd == std::string::npos) {
        return false;
    }
    std::string subject = message.substr(6, subjectEnd - 6);
    // In "vorn: --rect: takes X,Y,W,H" the subject ends at 12, and the 6 characters from 14 are
    // "takes ", not "--rect", so the answer is false. The match covers only the subject's length:
    // a cause that merely begins with the same letters counts as a repeat as well.
    return message.compare(subjectEnd + 2, subject.size(), subject) == 0;
}

// The words of a list in a text, from the end of `start` to `end`, "or" and punctuation left
// out: "none, lzw or zstd" gives none, lzw and zstd.
std::vector<std::string> listedWords(const std::string& text, const std::string& start,
                                     const std::string& end) {
    size_t from = text.find(start);
    // When start is not found, to takes over its npos, so the one test below covers both a lost
    // start and a lost end. The result is then an empty list, not a failure, and callers have to
    // check for that themselves.
    size_t to = from == std::string::npos ? from : text.find(end, from + start.size());
    if (to == std::string::npos) {
        return {};
    }
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word: words are stored only when a character that is no letter
    // or digit follows them. Backticks, commas, line breaks and hyphens all separate words, so a
    // name with a hyphen would come out as two.
    for (char c : text.substr(from + start.size(), to - from - start.size()) + " ") {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += c;
        } else if (!word.empty()) {
            if (word != "or") {
                words.push_back(word);
            }
            word.clear();
        }
    }
    return words;
}

// The words the bash completion offers after the option, up to end.
std::vector<std::string> completedWords(const std::string& option, const std::string& end) {
    std::string completion = readFile(VORN_SOURCE_DIR "/tools/vorn/vorn.bash-completion");
    // The option followed by ")" is its case label in the completion script, and the words are
    // taken from the first -W list after it. If the label is gone, find gives npos and substr
    // throws std::out_of_range, so a renamed option shows up as an error and not as an empty list.
    return listedWords(completion.substr(completion.find(option + ")")), "-W \"", end);
}

// Gives each test one file to start from, in.png, a 10x10 gray noise picture. The fixed seed makes
// the same noise on each run, and the tests that compare entries() with a full list count this
// file in it.
class CommandTest : public ScratchDirectory {
protected:
    void SetUp() override {
        ScratchDirectory::SetUp();
        tool("convert -seed 1 -size 10x10 xc: +noise Random -colorspace gray in.png");
    }
};

// Runs each set of words and looks for a telling part of the message, not the whole line, so
// wording around that part can change freely. Rows that begin with "vorn: " and a subject also pin
// down which word gets the blame.
TEST_F(CommandTest, UsageErrorsSayWhatIsWrongInOneLine) {
    // The rectangle 5,5,6,2 would reach x = 5 + 6 = 11 in the 10 pixel wide in.png, so the row
    // depends on the fixture's size. The tile side 40000 does not fit the int16_t that
    // MirrorCommand keeps it in, whose largest value is 32767.
    const struct {
        std::string arguments;
        const char* message;
    } cases[] = {
        {"", "vorn: usage: no command given"},
        {"mirror in.png out.png", "vorn: mirror: needs --direction"},
        {"mirror --direction sideways in.png out.png", "horizontal, vertical or both"},
        {"mirror --direction both in.png", "one INPUT and one OUTPUT"},
        {"mirror --direction both --rect 1,2,3 in.png out.png", "vorn: --rect: takes X,Y,W,H"},
        {"mirror --direction both --rect 1,2,0,3 in.png out.png", "vorn: --rect: takes"},
        {"mirror --direction both --rect 5,5,6,2 in.png out.png", "reaches outside in.png"},
        {"mirror --direction both --tile 0x4 in.png out.png", "vorn: --tile: takes WxH"},
        {"mirror --direction both --tile 40000x4 in.png out.png", "vorn: --tile: takes"},
        {"mirror --direction both --fast in.png out.png", "vorn: --fast: unknown option"},
        {"mirror --direction both --quality 0 in.png out.jpg", "vorn: --quality: takes"},
        {"mirror --direction both --max-memory lots in.png out.png", "vorn: --max-memory: takes"},
        {"mirror --direction both --compression lzw in.png out.jpg", "TIFF and PNG output only"},
        {"mirror --direction both --compression zip in.png out.tif", "none, lzw, deflate"},
        {"mirror --direction both --compression x in.png out.png",
         "vorn: --compression: PNG takes a zlib level from 0 to 9, not 'x'"},
        {"mirror --direction both --compression jp2k in.png out.tif",
         "vorn: --compression: TIFF takes none, lzw, deflate, zstd, packbits, jpeg, webp or "
         "ccittfax4, not 'jp2k'"},
        {"mirror --direction both in.png out.xyz", "vorn: out.xyz: vorn does not write xyz files"},
        {"mirror --direction both in.png out.j2k",
         "vorn does not write j2k files: it writes JPEG 2000 in JP2 files, named .jp2"},
        {"mirror --direction both in.png out", "cannot tell the format of out"},
        {"mirror --direction both in.png -", "standard output has no name to tell its format by"},
        {"mirror --direction both --format xyz in.png -", "vorn: --format: vorn does not write"},
        {"rotate", "vorn: rotate: unknown command"},
    };
    for (const auto& c : cases) {
        Outcome outcome = vorn(c.arguments);
        EXPECT_EQ(outcome.exitCode, 2) << c.arguments;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos)
            << c.arguments << ": " << outcome.err;
        EXPECT_TRUE(isOneLine(outcome.err)) << c.arguments << ": " << outcome.err;
        EXPECT_FALSE(repeatsItsSubject(outcome.err)) << c.arguments << ": " << outcome.err;
    }
    // Checked once after all the rows: a single output or temporary file left by one of them would
    // show up here as an extra entry.
    EXPECT_EQ(entries(), (std::vector<std::string>{"in.png"})) << "nothing written, nothing left";
}

TEST_F(CommandTest, FilesTheFilterCannotTakeAreRefusedByNameAndTouchNoOutput) {
    // The output that all the refused runs below are pointed at. Its text is no image, so even a
    // partial write would change it.
    writeFile(path("out.png"), "an earlier result");
    writeFile(path("text.png"), "not an image at all");
    // The 80000 bytes are exactly 40000 * 2 samples, so the picture is complete and only its width
    // is left as a reason to refuse it.
    writeFile(path("huge.pgm"), "P5 40000 2 255\n" + std::string(80000, 'x'));
    // A folder with an image's extension, so that the refusal has to come from what it is and not
    // from its name.
    tool("mkdir folder.png");
    tool("convert -size 8x8 xc:red -colorspace cmyk cmyk.tif");
    // PFM samples above 1 (high dynamic range), and between the steps of 16 bits.
    writeFile(path("float.pfm"), std::string("PF\n1 1\n-1\n\0\0\x40\x40\0\0\0\x3f\0\0\0\0", 23));
    // The four sample bytes are little-endian, as the negative scale in the header says:
    // 0x3f000001, the next float above 0.5. Times 65535 that is about 32767.504, so it falls on no
    // 16-bit step. The length is passed explicitly because the data holds NUL bytes, at which a
    // plain C string would end.
    writeFile(path("fine.pfm"), std::string("Pf\n1 1\n-1\n\x01\0\0\x3f", 15));
    // Two samples, 0x3f000000 (0.5) and 0x7fc00000 (a NaN): the first is in range, so the NaN has
    // to be found beyond the first pixel.
    writeFile(path("nan.pfm"), std::string("Pf\n2 1\n-1\n\0\0\0\x3f\0\0\xc0\x7f", 19));
    // The header promises 2x2 samples, 16 bytes of floats, but only the first sample is there.
    writeFile(path("short.pfm"), std::string("Pf\n2 2\n-1\n\0\0\0\x3f", 15));
    // Complex-valued TIFF samples: a 1x1 picture of complex 16-bit integers.
    writeFile(path("complex.tif"), std::string("II*\0\x08\0\0\0\x0a\0"
                                               "\x00\x01\x03\0\x01\0\0\0\x01\0\0\0"
                                               "\x01\x01\x03\0\x01\0\0\0\x01\0\0\0"
                                               "\x02\x01\x03\0\x01\0\0\0\x20\0\0\0"
                                               "\x03\x01\x03\0\x01\0\0\0\x01\0\0\0"
                                               "\x06\x01\x03\0\x01\0\0\0\x01\0\0\0"
                                               "\x11\x01\x04\0\x01\0\0\0\x86\0\0\0"
                                               "\x15\x01\x03\0\x01\0\0\0\x01\0\0\0"
                                               "\x16\x01\x03\0\x01\0\0\0\x01\0\0\0"
                                               "\x17\x01\x04\0\x01\0\0\0\x04\0\0\0"
                                               "\x53\x01\x03\0\x01\0\0\0\x05\0\0\0"
                                               "\0\0\0\0\0\0\0\0",
                                               138));
    tool("convert -size 8x8 xc:red -colorspace lab lab.tif");
    // Noise hardly compresses, so 64 * 64 * 3 = 12288 bytes of pixels stay far above 3000 and the
    // cut falls inside the image data. whole.png is not removed, which is why it appears in the
    // list at the end.
    tool(
        "convert -seed 2 -size 64x64 xc: +noise Random png24:whole.png && head -c 3000 whole.png "
        "> cut.png");
    // Cut short where libvips 8.14 reads what is left as the whole file.
    tool(
        "convert -size 30x20 xc:red xc:green xc:blue pages.gif && head -c $(( $(stat -c %s "
        "pages.gif) * 6 / 10 )) pages.gif > cut.gif && rm pages.gif");
    // With -compress none ImageMagick writes the samples as decimal text, so this covers the plain
    // form of PPM, where the file's size does not follow from the header.
    tool(
        "convert -seed 3 -size 30x20 xc: +noise Random -compress none plain.ppm && head -c $(( "
        "$(stat -c %s plain.ppm) / 2 )) plain.ppm > cut.ppm && rm plain.ppm");
    tool(
        "convert -size 30x20 pattern:checkerboard -monochrome whole.pbm && head -c $(( $(stat -c "
        "%s whole.pbm) / 2 )) whole.pbm > cut.pbm && rm whole.pbm");
    tool(
        "convert -size 30x20 xc:red xc:green xc:blue -compress none pages.tif && head -c $(( "
        "$(stat -c %s pages.tif) * 7 / 10 )) pages.tif > cut-pages.tif && rm pages.tif");
    writeFile(path("no-rows.pgm"), "P5 10 0 255\n");
    // The 30 bytes would fill three rows of 10, so a reader that dropped the minus sign would find
    // a complete picture.
    writeFile(path("minus.pgm"), "P5 10 -3 255\n" + std::string(30, 'x'));
    // A valid TIFF header that points to a directory at offset 8, which claims 0xffff entries and
    // then ends.
    writeFile(path("damaged.tif"), std::string("II*\0\x08\0\0\0\xff\xff", 10));
    writeFile(path("many.gif"), gifOfFrames(4100));  // libvips stops at 4097, with a warning
    // Rows without a third value expect exit code 5; only the folder, a usage failure, overrides
    // it.
    const struct {
        const char* input;
        const char* cause;
        int exitCode = 5;
    } cases[] = {
        {"missing.png", "No such file"},
        {"text.png", "is not in an image format that vorn can read"},
        {"folder.png", "is a folder", 2},  // refused as a usage: it names what to add
        {"cmyk.tif", "is a CMYK image; the filter takes 8- or 16-bit gray or RGB"},
        {"float.pfm", "has floating-point samples outside 0 to 1 (high dynamic range)"},
        {"fine.pfm", "has floating-point samples between the steps of 8 and 16 bits"},
        {"nan.pfm", "has floating-point samples that are not numbers (NaN)"},
        {"short.pfm", "cannot be read as PFM: the image data is damaged or cut short"},
        {"complex.tif", "has complex-valued samples; the filter takes 8- or 16-bit gray or RGB"},
        {"lab.tif", "is a Lab image"},
        {"huge.pgm", "40000x2 pixels; the filter takes sides of at most 32767"},
        {"cut.png", "cannot be read as PNG: the image data is damaged or cut short"},
        {"cut.gif", "cannot be read as GIF: the image data is damaged or cut short"},
        {"cut.ppm", "cannot be read as PNM: the image data is damaged or cut short"},
        {"cut.pbm", "cannot be read as PNM: the image data is damaged or cut short"},
        {"cut-pages.tif", "cannot be read as TIFF: the image data is damaged or cut short"},
        {"no-rows.pgm", "cannot be read as PNM: the image data is damaged or cut short"},
        {"minus.pgm", "cannot be read as PNM: the image data is damaged or cut short"},
        {"damaged.tif", "cannot be read as TIFF: the file is damaged"},
        {"many.gif", "has 4100 pages, more than the 4097 libvips reads"},
    };
    for (const auto& c : cases) {
        Outcome outcome = vorn(std::string("mirror --direction vertical ") + c.input + " out.png");
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.input;
        // A result of 0 means the line begins with the input's name: the input is blamed here,
        // although an output is named too.
        EXPECT_EQ(outcome.err.find(std::string("vorn: ") + c.input + ": "), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(c.cause), std::string::npos) << outcome.err;
        EXPECT_TRUE(isOneLine(outcome.err)) << outcome.err;
    }
    // The content shows that the earlier result survived all the refusals, and the list below that
    // no temporary file stayed beside it.
    EXPECT_EQ(readFile(path("out.png")), "an earlier result");
    EXPECT_EQ(entries(), (std::vector<std::string>{
                             "cmyk.tif",   "complex.tif", "cut-pages.tif", "cut.gif",  "cut.pbm",
                             "cut.png",    "cut.ppm",     "damaged.tif",   "fine.pfm", "float.pfm",
                             "folder.png", "huge.pgm",    "in.png",        "lab.tif",  "many.gif",
                             "minus.pgm",  "nan.pfm",     "no-rows.pgm",   "out.png",  "short.pfm",
                             "text.png",   "whole.png"}));
}

// The inputs here are all readable, and it is the chosen output that cannot hold them, so the
// messages name the output as their subject.
TEST_F(CommandTest, OutputsThatWouldDropAlphaColoursOrPagesAreRefused) {
    tool("convert -size 8x8 xc:'rgba(10,20,30,0.5)' rgba.png");
    tool("convert -size 8x8 xc:orange rgb.png");
    tool("convert -size 8x8 xc:red xc:blue pages.tif");
    tool("convert -size 8x8 gradient:orange-navy -depth 16 png48:rgb16.png");
    // A PNG of more text chunks than vorn holds: each would be kept, so none may be left out.
    std::string png = readFile(path("rgb.png")), texts;
    // The <= makes one chunk more than mostPngTexts, just past the limit. Each holds the keyword
    // "Line", the NUL that separates it from the text, and a number; the NUL is added as a
    // std::string of its own because inside a literal it would end the text.
    for (size_t text = 0; text <= mostPngTexts; ++text) {
        texts += pngChunkBytes({"tEXt", "Line" + std::string(1, '\0') + std::to_string(text)});
    }
    // The last 12 bytes of a PNG are its IEND chunk: 4 of length, 4 of type and 4 of checksum,
    // with no data. The text chunks go in before it, as nothing may follow IEND.
    writeFile(path("texts.png"),
              png.substr(0, png.size() - 12) + texts + png.substr(png.size() - 12));
    const std::string cannotCompress = " cannot be written for this image: ";
    const struct {
        const char* input;
        const char* output;
        const char* options;
        std::string cause;
    } cases[] = {
        {"rgba.png", "out.jpg", "", "JPEG has no alpha channel"},
        // GIF's pixels are fully transparent or opaque: half transparent ones would become either.
        {"rgba.png", "out.gif", "",
         "GIF holds only pixels that are fully transparent or opaque, and the input has partly "
         "transparent ones; write PNG, TIFF or WebP to keep them"},
        {"rgba.png", "out.ppm", "", "PPM has no alpha channel"},
        {"rgb.png", "out.pgm", "", "PGM holds gray only"},
        {"rgb.png", "out.pbm", "", "PBM holds black and white only, and the input is RGB"},
        {"in.png", "out.pbm", "", "PBM holds black and white only"},
        {"pages.tif", "out.png", "", "PNG holds one picture, and the input has 2 pages"},
        {"texts.png", "out.png", "",
         "the input's PNG text is more than vorn keeps (4096 chunks, 16 MiB in all), and a PNG "
         "would lose the rest"},
        // TIFF compressions that libvips 8.14 writes without alpha or 8 bits, or black and white
        // only. (JPEG 2000 compression, which it writes as empty strips for every picture, is not
        // offered: see UsageErrorsSayWhatIsWrongInOneLine.)
        {"rgb.png", "out.tif", "--compression ccittfax4",
         "--compression ccittfax4" + cannotCompress +
             "CCITT group 4 compression holds black and "
             "white only"},
        {"rgba.png", "out.tif", "--compression jpeg",
         "--compression jpeg" + cannotCompress +
             "JPEG compression in TIFF holds 8-bit samples "
             "without alpha"},
        {"rgb16.png", "out.tif", "--compression jpeg", "--compression jpeg" + cannotCompress},
        {"rgb16.png", "out.tif", "--compression webp",
         "--compression webp" + cannotCompress + "WebP compression in TIFF holds 8-bit RGB only"},
        {"in.png", "out.tif", "--compression webp", "--compression webp" + cannotCompress},
    };
    for (const auto& c : cases) {
        Outcome outcome = vorn(std::string("mirror --direction both ") + c.options + " " + c.input +
                               " " + c.output);
        EXPECT_EQ(outcome.exitCode, 5) << c.output;
        // The cause has to follow the subject directly, not just appear somewhere in the line.
        // Rows that stop after "cannot be written for this image: " leave the reason itself open.
        EXPECT_EQ(outcome.err.find(std::string("vorn: ") + c.output + ": " + c.cause), 0u)
            << outcome.err;
        EXPECT_TRUE(isOneLine(outcome.err)) << outcome.err;
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"in.png", "pages.tif", "rgb.png", "rgb16.png",
                                                   "rgba.png", "texts.png"}));
}

// What --help, the man page and the completion offer for TIFF's --compression is what libvips
// writes: each value gives a TIFF of that compression, as exiftool reads it.
TEST_F(CommandTest, EveryTiffCompressionOfferedIsWritten) {
    // The Compression tag's value for each of libvips's names.
    const std::map<std::string, std::string> tiffNumbers = {
        {"none", "1"},     {"lzw", "5"},          {"deflate", "8"},
        {"zstd", "50000"}, {"packbits", "32773"}, {"jpeg", "7"},
        {"webp", "50001"}, {"ccittfax4", "4"},    {"jp2k", "34712"}};
    // Two inputs, because CCITT group 4 holds black and white only, while the other compressions
    // are tried on an 8-bit RGB picture without alpha.
    tool(
        "convert -size 16x8 gradient:red-navy -depth 8 png24:rgb.png && convert -size 16x8 "
        "pattern:checkerboard -monochrome -compress group4 fax.tif");
    std::vector<std::string> help = listedWords(vorn("mirror --help").out, "TIFF: ", "(default");
    // The wide page keeps man from breaking a line inside the phrases searched for, and col -b
    // removes the overstriking that man uses for bold and underline. The lists are compared as
    // vectors, so the order of the names has to agree as well.
    std::string page = tool("MANWIDTH=300 man -l " VORN_SOURCE_DIR "/tools/vorn/vorn.1 | col -b");
    EXPECT_EQ(listedWords(page, "For TIFF: ", "(default"), help) << "the man page";
    EXPECT_EQ(completedWords("--compression", " 0 1 2"), help) << "the completion";
    // If the wording around the lists changed, listedWords could return nothing for all three; the
    // comparisons would then pass and the loop would test nothing.
    EXPECT_FALSE(help.empty());
    for (const std::string& compression : help) {
        auto number = tiffNumbers.find(compression);
        // An ASSERT, because the iterator is dereferenced further down. The table may hold more
        // names than are offered, as it does with jp2k, but not fewer.
        ASSERT_NE(number, tiffNumbers.end())
            << compression << " is offered, but is no compression libvips names";
        const char* input = compression == "ccittfax4" ? "fax.tif" : "rgb.png";
        Outcome outcome =
            vorn("mirror -d v --compression " + compression + " " + input + " out.tif");
        EXPECT_EQ(outcome.exitCode, 0) << compression << ": " << outcome.err;
        EXPECT_EQ(exif("Compression", "out.tif"), number->second) << compression;
        // Removed so that a later compression that writes nothing is not judged by this one's
        // file.
        tool("rm -f out.tif");
    }
}

// The output formats --help names are those the README and the completion offer, and each is
// written: an output of that extension is a file of that format, as exiftool reads it.
TEST_F(CommandTest, EveryOutputFormatOfferedIsWritten) {
    // Several extensions share one format, and two give a type unlike their name: heif is expected
    // as HEIC, and pnm, written from an RGB picture, as PPM. A newly offered extension needs a row
    // here, or the test stops at it.
    const std::map<std::string, std::string> fileTypes = {
        {"png", "PNG"},   {"tif", "TIFF"},  {"tiff", "TIFF"}, {"jpg", "JPEG"},  {"jpeg", "JPEG"},
        {"jfif", "JPEG"}, {"webp", "WEBP"}, {"gif", "GIF"},   {"heic", "HEIC"}, {"heif", "HEIC"},
        {"avif", "AVIF"}, {"jxl", "JXL"},   {"jp2", "JP2"},   {"ppm", "PPM"},   {"pgm", "PGM"},
        {"pbm", "PBM"},   {"pnm", "PPM"},   {"pfm", "PFM"}};
    tool(
        "convert -size 16x8 gradient:red-navy -depth 8 png24:rgb.png && convert -size 16x8 "
        "gradient: -depth 8 -colorspace gray gray.png && convert -size 16x8 pattern:checkerboard "
        "-monochrome bw.png");
    std::vector<std::string> help =
        listedWords(vorn("mirror --help").out, "extension chooses its format (", ")");
    std::string readme = readFile(VORN_SOURCE_DIR "/README.md");
    // The start and end strings are the README's own wording, backticks included, so rewording
    // that sentence empties the list and fails the comparison.
    EXPECT_EQ(listedWords(readme, "by its extension, in any case (`", "`;"), help) << "the README";
    EXPECT_EQ(completedWords("--format", "\" --"), help) << "the completion";
    EXPECT_FALSE(help.empty());
    for (const std::string& format : help) {
        auto fileType = fileTypes.find(format);
        ASSERT_NE(fileType, fileTypes.end())
            << format << " is offered, but is no format known here";
        // PBM takes black and white only and PGM gray only, so each gets an input it can hold; the
        // RGB picture would be refused.
        const char* input = format == "pbm" ? "bw.png" : format == "pgm" ? "gray.png" : "rgb.png";
        Outcome outcome = vorn("mirror -d h " + std::string(input) + " out." + format);
        EXPECT_EQ(outcome.exitCode, 0) << format << ": " << outcome.err;
        EXPECT_NE(exif("FileType", "out." + format).find(fileType->second), std::string::npos)
            << format;
        tool("rm -f out." + format);
    }
}

TEST_F(CommandTest, AboutVersionAndHelp) {
    Outcome about = vorn("about");
    EXPECT_EQ(about.exitCode, 0);
    EXPECT_EQ(about.out, std::string(VORN_ABOUT_TEXT) + "\n");

    Outcome version = vorn("--version");
    EXPECT_EQ(version.exitCode, 0);
    // Only the beginning is compared, up to libvips's major version, so the test holds for
    // whichever 8.x is installed.
    EXPECT_EQ(version.out.find("vorn 2.0, with libvips 8."), 0u) << version.out;
    // The version number stands here twice, in the --version line and in the About text, so a new
    // one has to be changed in both checks.
    EXPECT_NE(about.out.find(u8"версия 2.0"), std::string::npos) << "the About box agrees";

    // The last row has a direction but no INPUT or OUTPUT, which without --help would be a usage
    // error: asking for help has to win over it.
    const struct {
        const char* arguments;
        const char* mentions;
    } helps[] = {{"--help", "vorn mirror --help"},
                 {"mirror --help", "--max-memory"},
                 {"mirror --direction both --help", "--quality"}};
    for (const auto& help : helps) {
        Outcome outcome = vorn(help.arguments);
        EXPECT_EQ(outcome.exitCode, 0) << help.arguments;
        EXPECT_EQ(outcome.out.find("usage: vorn "), 0u) << help.arguments;
        EXPECT_NE(outcome.out.find(help.mentions), std::string::npos) << help.arguments;
        EXPECT_EQ(outcome.err, "") << help.arguments;
    }
}

TEST_F(CommandTest, ProgressBarNamesEachPhaseOnlyOnATerminal) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "script(1) is needed to give the command a terminal";
    }
    // The "6 of 6 tiles" expected below belongs to a picture of this size.
    tool("convert -seed 3 -size 600x300 xc: +noise Random big.png");
    // script runs the command on a pseudo-terminal and copies what it shows to its output.
    std::string shown = tool("script -qec '" + std::string(VORN_COMMAND) +
                             " mirror --direction both big.png out.png' /dev/null");
    // update pads the phase to 9 characters, so "reading" is followed by three spaces and
    // "mirroring" by one. Four filled cells of 40 mean that the phase was drawn at 10 percent or
    // more. Earlier states of the line can still be found because a carriage return only moves the
    // cursor and erases nothing from the captured text.
    for (const char* part :
         {"reading   [####", "mirroring [####", "100% (6 of 6 tiles)", "writing   [####", "100%"}) {
        EXPECT_NE(shown.find(part), std::string::npos) << part << " in: " << shown;
    }
    // On a pipe the same run prints nothing (checked in every other test).
}

TEST_F(CommandTest, StandardInputOnATerminalIsRefusedNotWaitedOn) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "script(1) is needed to give the command a terminal";
    }
    // The command runs in a shell inside script, so $? is vorn's own exit code, printed into the
    // captured text. Ending with echo also makes the whole command succeed, as script -e passes on
    // the status of what it ran.
    std::string shown = tool("script -qec '" + std::string(VORN_COMMAND) +
                             " mirror --direction both - out.png; echo exit $?' /dev/null");
    EXPECT_NE(shown.find("vorn: -: standard input is a terminal"), std::string::npos) << shown;
    EXPECT_NE(shown.find("exit 2"), std::string::npos) << shown;
}

TEST_F(CommandTest, DemoWritesTheDocumentedSampleAndItsThreeMirrors) {
    Outcome outcome = vorn("demo demo");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // The order matters twice: it is the order in which demo has to print the files, and
    // names[direction] is the mirror for directions 1 (left-right), 2 (top-bottom) and 3 (both),
    // with the sample itself at 0.
    const char* names[] = {"sample.png", "mirrored-horizontal.png", "mirrored-vertical.png",
                           "mirrored-both.png"};
    std::string listed;
    for (const char* name : names) {
        listed += std::string("demo/") + name + "\n";
    }
    EXPECT_EQ(outcome.out, listed);
    // pixelDifference gives an empty string for equal pictures. With a symmetric sample, a mirror
    // that did nothing would pass the comparisons below.
    EXPECT_NE(pixelDifference("demo/sample.png", "demo/mirrored-horizontal.png"), "")
        << "the sample must not be symmetric";
    // The reference is made by ImageMagick from the sample, so vorn's mirror is checked against a
    // separate implementation and not against its own output.
    for (int direction = 1; direction <= 3; ++direction) {
        tool(std::string("convert demo/sample.png ") + magickMirror[direction] + " ref.png");
        EXPECT_EQ(pixelDifference(std::string("demo/") + names[direction], "ref.png"), "")
            << names[direction];
    }
    // The pictures in the README are these very pixels.
    for (const char* name : names) {
        // A change to the demo's pixels fails here until the pictures under docs/images/demo are
        // replaced as well.
        EXPECT_EQ(pixelDifference(std::string("demo/") + name,
                                  std::string(VORN_SOURCE_DIR "/docs/images/demo/") + name),
                  "")
            << name;
    }
}

}  // namespace
