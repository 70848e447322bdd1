// The lossless path from the outside, checked against libjpeg-turbo's own tools, exiftran and
// exiftool: a JPEG mirrored into JPEG decodes (djpeg) as jpegtran's -perfect move of it does,
// gives back the very original after round trips, applies its orientation as exiftran -a does,
// keeps every marker, refuses damage, and goes through the filter, saying so, where the move
// cannot be exact. Inputs are made by ImageMagick and cjpeg.
#include <turbojpeg.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/TestFiles.h"

namespace {

const char iccProfile[] = "/usr/share/color/icc/ghostscript/srgb.icc";
// Noise, softened as a photograph's detail is, so that every block has odd frequencies.
const std::string photo = "convert -seed 5 -size 96x64 xc: +noise Random -blur 0x1 ";
// jpegtran's operation for each direction, by the dialog's button number.
const char* const jpegtranMove[4] = {"", "-flip horizontal", "-flip vertical", "-rotate 180"};

struct Input {
    const char* label;
    std::string make;  // writes in.jpg; empty: a YCCK file, which no tool here writes
    bool cmyk;         // djpeg writes no CMYK: ImageMagick decodes it
};

// A YCCK JPEG (CMYK stored as YCbCr and K), 4:2:0, written by libturbojpeg from CMYK noise.
void writeYcck(const std::string& name) {
    const int width = 96, height = 64;
    std::vector<unsigned char> cmyk(width * height * 4);
    for (size_t i = 0; i < cmyk.size(); ++i) {
        cmyk[i] = (unsigned char)((i * 7) ^ (i >> 5));
    }
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(compressor, cmyk.data(), width, 0, height, TJPF_CMYK, &jpeg, &size,
                          TJSAMP_420, 85, 0),
              0);
    writeFile(name, std::string(reinterpret_cast<char*>(jpeg), size));
    tjFree(jpeg);
    tjDestroy(compressor);
}

const Input inputs[] = {
    {"baseline 4:2:0", photo + "-sampling-factor 2x2 -quality 85 in.jpg", false},
    {"baseline 4:4:4", photo + "-sampling-factor 1x1 -quality 92 in.jpg", false},
    {"baseline 4:2:2", photo + "-sampling-factor 2x1 -quality 75 in.jpg", false},
    {"progressive", photo + "-sampling-factor 2x2 -interlace Plane -quality 80 in.jpg", false},
    {"gray", photo + "-colorspace Gray -quality 90 in.jpg", false},
    {"CMYK", photo + "-colorspace CMYK -quality 90 in.jpg", true},
    {"arithmetic-coded, by cjpeg", photo + "ppm:- | cjpeg -arithmetic -quality 70 > in.jpg", false},
    {"YCCK, by libturbojpeg", "", true},
};

class LosslessTest : public ScratchDirectory {
protected:
    void make(const Input& input) {
        if (input.make.empty()) {
            writeYcck(path("in.jpg"));
        } else {
            tool(input.make);
        }
    }
    // The picture as libjpeg-turbo's djpeg decodes it, or for CMYK, ImageMagick.
    std::string decoded(const std::string& name, bool cmyk) {
        return tool(cmyk ? "convert " + name + " -depth 8 cmyk:-" : "djpeg -pnm " + name);
    }
    void mirror(const std::string& arguments) {
        Outcome outcome = vorn("mirror " + arguments);
        ASSERT_EQ(outcome.exitCode, 0) << arguments << ": " << outcome.err;
        EXPECT_EQ(outcome.err, "") << arguments;
    }
    // The file's metadata as exiftool reads it, every group but the file system's.
    std::string metadata(const std::string& name) {
        return tool("exiftool -a -G1 -s -n -x System:all -x ExifTool:all " + name);
    }
};

TEST_F(LosslessTest, OneMirrorDecodesAsJpegtransPerfectMove) {
    for (const Input& input : inputs) {
        make(input);
        for (int direction = 1; direction <= 3; ++direction) {
            tool(std::string("jpegtran -perfect -copy all ") + jpegtranMove[direction] +
                 " in.jpg > ref.jpg");
            mirror(std::string("-d ") + directionWords[direction] + " in.jpg out.jpg");
            EXPECT_EQ(decoded("out.jpg", input.cmyk), decoded("ref.jpg", input.cmyk))
                << input.label << ", " << directionWords[direction];
        }
    }
}

// The file is written as jpegtran writes it, so a file that holds no marker jpegtran would
// change (cjpeg's, with only its JFIF segment) comes out jpegtran's byte for byte.
TEST_F(LosslessTest, AFileWithOnlyItsJfifSegmentComesOutAsJpegtransBytes) {
    const std::string photo = "convert -seed 9 -size 96x64 xc: +noise Random -blur 0x1 ppm:- | ";
    const struct {
        const char* label;
        std::string make;
        const char* jpegtranOptions;
    } cases[] = {
        {"4:2:0", photo + "cjpeg -quality 85 -sample 2x2 > in.jpg", ""},
        {"4:4:4", photo + "cjpeg -quality 95 -sample 1x1 > in.jpg", ""},
        {"gray", photo + "cjpeg -grayscale -quality 80 > in.jpg", ""},
        {"progressive", photo + "cjpeg -progressive -quality 85 > in.jpg", "-progressive "},
    };
    for (const auto& c : cases) {
        tool(c.make);
        for (int direction = 1; direction <= 3; ++direction) {
            tool(std::string("jpegtran -perfect -copy all ") + c.jpegtranOptions +
                 jpegtranMove[direction] + " in.jpg > ref.jpg");
            mirror(std::string("-d ") + directionWords[direction] + " in.jpg out.jpg");
            EXPECT_EQ(readFile(path("out.jpg")), readFile(path("ref.jpg")))
                << c.label << ", " << directionWords[direction];
        }
    }
}

// A flip changes the decoded pixels' rounding (the IDCT and upsampling are not symmetric), so
// only exact coefficients give the very original back.
TEST_F(LosslessTest, RoundTripsGiveBackTheVeryOriginal) {
    for (const Input& input : inputs) {
        make(input);
        tool("cp in.jpg a.jpg");
        std::string original = decoded("in.jpg", input.cmyk);
        for (int roundTrip = 1; roundTrip <= 10; ++roundTrip) {
            mirror("-d h a.jpg b.jpg");
            mirror("-d h b.jpg a.jpg");
            if (roundTrip == 1 || roundTrip == 10) {
                EXPECT_EQ(decoded("a.jpg", input.cmyk), original)
                    << input.label << " after " << roundTrip << " round trips";
                EXPECT_NE(decoded("b.jpg", input.cmyk), original) << input.label << " mirrored";
            }
        }
    }
}

TEST_F(LosslessTest, EveryOrientationIsAppliedAsExiftranDoesAndMarkedUpright) {
    tool(photo + "-sampling-factor 2x2 -quality 90 plain.jpg");
    for (int orientation = 1; orientation <= 8; ++orientation) {
        std::string tag = std::to_string(orientation);
        tool("cp plain.jpg in.jpg && exiftool -q -overwrite_original -n -Orientation=" + tag +
             " -XMP-tiff:Orientation=" + tag + " in.jpg && exiftran -a -o upright.jpg in.jpg");
        for (int direction = 1; direction <= 3; ++direction) {
            std::string label = "orientation " + tag + ", " + directionWords[direction];
            tool(std::string("jpegtran -perfect -copy all ") + jpegtranMove[direction] +
                 " upright.jpg > ref.jpg");
            mirror(std::string("-d ") + directionWords[direction] + " in.jpg out.jpg");
            EXPECT_EQ(decoded("out.jpg", false), decoded("ref.jpg", false)) << label;
            EXPECT_EQ(exif("IFD0:Orientation", "out.jpg"), "1") << label;
            EXPECT_EQ(exif("XMP-tiff:Orientation", "out.jpg"), "1") << label;
        }
    }
}

TEST_F(LosslessTest, EveryMarkerIsKeptAsItWas) {
    tool(photo + "-sampling-factor 2x2 -quality 88 -density 300 -units PixelsPerInch -profile " +
         iccProfile +
         " in.jpg && exiftool -q -overwrite_original -Artist=Someone -XMP-dc:Title=Harbour "
         "-IPTC:City=Bergen -IPTC:Keywords=quay '-Comment=a comment' -Orientation#=1 in.jpg");
    std::string before = metadata("in.jpg");
    ASSERT_EQ(exif("JFIF:XResolution", "in.jpg"), "300") << before;
    for (int direction = 1; direction <= 3; ++direction) {
        mirror(std::string("-d ") + directionWords[direction] + " in.jpg out.jpg");
        EXPECT_EQ(metadata("out.jpg"), before) << directionWords[direction];
        EXPECT_EQ(tool("exiftool -b -ICC_Profile out.jpg"), readFile(iccProfile));
    }
}

TEST_F(LosslessTest, AMirrorThatCannotBeExactGoesThroughTheFilterAndSaysSo) {
    // 4:2:0 keeps 16x16 pixels together: 1601 columns are not a whole number of them.
    tool(
        "convert -size 1601x1200 gradient:red-navy -draw 'circle 100,100 40,40' "
        "-sampling-factor 2x2 -quality 85 in.jpg && convert in.jpg -flop ref.miff");
    Outcome outcome = vorn("mirror -d h in.jpg out.jpg");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err,
              "vorn: in.jpg: mirrored through the filter and re-encoded at quality 85: it is 1601 "
              "pixels wide, not a whole number of its 16-pixel MCUs, as a lossless mirror needs\n");
    EXPECT_EQ(identify("%wx%h %Q", "out.jpg"), "1601x1200 85") << "never trimmed";
    EXPECT_GT(std::stod(tool("compare -metric PSNR out.jpg ref.miff null: 2>&1 || true")), 30);
    EXPECT_EQ(vorn("mirror -q -d h in.jpg quiet.jpg").err, "");

    // Top-bottom reverses the rows only, and 1200 is a whole number of 16-pixel MCUs.
    tool("jpegtran -perfect -copy all -flip vertical in.jpg > ref.jpg");
    mirror("-d v in.jpg out.jpg");
    EXPECT_EQ(decoded("out.jpg", false), decoded("ref.jpg", false));

    // A stream is read only once, by the filter's path; a PNG is no JPEG to be moved.
    outcome = vorn("mirror -d h - piped.jpg < in.jpg");
    EXPECT_EQ(outcome.err,
              "vorn: -: mirrored through the filter and re-encoded at quality 85: it is read from "
              "a stream, and a lossless mirror reads a file\n");
    tool("convert -size 16x16 gradient: in.png");
    EXPECT_EQ(vorn("mirror -d h - from-png.jpg < in.png").err, "");

    tool("convert -size 65x48 gradient:red-navy -colorspace CMYK cmyk.jpg");
    outcome = vorn("mirror -d h cmyk.jpg out-cmyk.jpg");
    EXPECT_EQ(outcome.exitCode, 5);
    EXPECT_EQ(outcome.err,
              "vorn: cmyk.jpg: is a CMYK image; the filter takes 8- or 16-bit gray or RGB, with "
              "or without alpha, and it cannot be mirrored losslessly either: it is 65 pixels "
              "wide, not a whole number of its 8-pixel MCUs, as a lossless mirror needs\n");
    EXPECT_EQ(shell("test -e out-cmyk.jpg").exitCode, 1);
}

// Encoded again, a JPEG keeps its chroma as fine as it was: libvips would halve it below
// quality 90 and keep it whole from there whatever the input had. 4:2:2 and 4:4:0, which libvips
// cannot write, come out whole rather than halved.
TEST_F(LosslessTest, AJpegEncodedAgainKeepsItsChromaSampling) {
    const struct {
        const char* sampling;  // cjpeg's -sample, luma's factors
        int quality;
        const char* written;  // as ImageMagick reads it
    } cases[] = {
        {"1x1", 85, "1x1,1x1,1x1"}, {"2x1", 85, "1x1,1x1,1x1"}, {"1x2", 85, "1x1,1x1,1x1"},
        {"2x2", 85, "2x2,1x1,1x1"}, {"2x2", 95, "2x2,1x1,1x1"},
    };
    tool("convert -size 97x61 gradient:red-navy -draw 'circle 30,30 10,10' odd.ppm");
    for (const auto& c : cases) {
        tool(std::string("cjpeg -quality ") + std::to_string(c.quality) + " -sample " + c.sampling +
             " odd.ppm > in.jpg");
        mirror("-q -d h in.jpg out.jpg");
        EXPECT_EQ(identify("%[jpeg:sampling-factor] %Q", "out.jpg"),
                  std::string(c.written) + " " + std::to_string(c.quality))
            << c.sampling << " at " << c.quality;
    }
}

// What follows a JPEG's end (an image or a video appended, as in MPF files and motion photos)
// would show the picture as it was: it is not kept, and a line says so on either path; padding
// passes without a word.
TEST_F(LosslessTest, WhatFollowsAJpegsEndIsNotKeptAndSaidSo) {
    tool(photo +
         "-quality 85 base.jpg && convert -size 16x16 gradient: small.jpg && convert -seed 5 "
         "-size 97x61 xc: +noise Random -blur 0x1 -quality 85 odd.jpg");
    const struct {
        const char* make;  // in.jpg
        const char* err;
    } cases[] = {
        {"cat base.jpg small.jpg > in.jpg",
         "vorn: in.jpg: the 0 bytes after its end-of-image marker (another image or a video "
         "appended to it, which would show the picture as it was) are not kept\n"},
        {"cp base.jpg in.jpg && head -c 512 /dev/zero >> in.jpg", ""},
        {"cat odd.jpg small.jpg > in.jpg",
         "vorn: in.jpg: the 0 bytes after its end-of-image marker (another image or a video "
         "appended to it, which would show the picture as it was) are not kept\n"
         "vorn: in.jpg: mirrored through the filter and re-encoded at quality 85: it is 97 pixels "
         "wide, not a whole number of its 16-pixel MCUs, as a lossless mirror needs\n"},
    };
    std::string appended = std::to_string(readFile(path("small.jpg")).size());
    for (const auto& c : cases) {
        tool(c.make);
        Outcome outcome = vorn("mirror -d h in.jpg out.jpg");
        EXPECT_EQ(outcome.exitCode, 0) << c.make << ": " << outcome.err;
        std::string expected = c.err;
        for (size_t at; (at = expected.find("the 0 bytes")) != std::string::npos;) {
            expected.replace(at, 11, "the " + appended + " bytes");
        }
        EXPECT_EQ(outcome.err, expected) << c.make;
        EXPECT_EQ(tool("djpeg out.jpg | wc -c"), tool("djpeg in.jpg | wc -c")) << c.make;
    }
}

TEST_F(LosslessTest, WhatAsksForTheFilterGoesThroughIt) {
    tool(photo +
         "-sampling-factor 2x2 -quality 75 in.jpg && convert in.jpg -flop ref.miff && "
         "jpegtran -perfect -copy all -flip horizontal in.jpg > moved.jpg");
    const struct {
        const char* options;
        const char* quality;  // ImageMagick's reading of the quality written
    } cases[] = {
        {"--reencode", "75"},
        {"--quality 60", "60"},
        {"--rect 0,0,96,64", "75"},
        {"--tile 32x32", "75"},
    };
    for (const auto& c : cases) {
        mirror(std::string("-d h ") + c.options + " in.jpg out.jpg");
        EXPECT_NE(decoded("out.jpg", false), decoded("moved.jpg", false)) << c.options;
        EXPECT_EQ(identify("%Q", "out.jpg"), c.quality) << c.options;
        // A mirror the wrong way round scores about 20 dB on this noise.
        EXPECT_GT(std::stod(tool("compare -metric PSNR out.jpg ref.miff null: 2>&1 || true")), 25)
            << c.options;
    }
}

TEST_F(LosslessTest, DamagedOrCutInputsAreRefusedAndNothingIsWritten) {
    tool(photo + "-sampling-factor 2x2 -quality 85 in.jpg");
    std::string jpeg = readFile(path("in.jpg"));
    size_t middle = (jpeg.find("\xff\xda") + jpeg.size()) / 2;
    const struct {
        const char* label;
        std::string bytes;
        const char* djpegSays;  // its warning, which shows the damage
    } cases[] = {
        {"cut in its scan", jpeg.substr(0, middle), "Premature end of JPEG file"},
        {"a restart marker inside its scan",
         jpeg.substr(0, middle) + "\xff\xd3" + jpeg.substr(middle + 2),
         "Corrupt JPEG data: premature end of data segment"},
    };
    for (const auto& c : cases) {
        writeFile(path("damaged.jpg"), c.bytes);
        EXPECT_NE(tool("djpeg -pnm damaged.jpg 2>&1 >/dev/null || true").find(c.djpegSays),
                  std::string::npos)
            << c.label;
        Outcome outcome = vorn("mirror -d h damaged.jpg out.jpg");
        EXPECT_EQ(outcome.exitCode, 5) << c.label;
        EXPECT_NE(outcome.err.find("vorn: damaged.jpg: cannot be read as JPEG: the image data is "
                                   "damaged or cut short"),
                  std::string::npos)
            << c.label << ": " << outcome.err;
        EXPECT_TRUE(isOneLine(outcome.err)) << c.label;
        EXPECT_EQ(shell("test -e out.jpg").exitCode, 1) << c.label;
    }
}

// The file written is read back from the disk, so a write that leaves it short is caught
// before it replaces anything.
TEST_F(LosslessTest, AnOutputDamagedOnDiskIsNotKept) {
    tool(photo + "-sampling-factor 2x2 -quality 85 in.jpg && cp in.jpg out.jpg");
    Outcome outcome =
        shell("VORN_TEST_HOOK=damage-output:writing " VORN_COMMAND " mirror -d h in.jpg out.jpg");
    EXPECT_EQ(outcome.exitCode, 5);
    EXPECT_NE(outcome.err.find("vorn: out.jpg: the JPEG file written does not read back"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(readFile(path("out.jpg")), readFile(path("in.jpg"))) << "left as it was";
    EXPECT_EQ(entries(), (std::vector<std::string>{"in.jpg", "out.jpg"}));
}

// The check decodes the file the move made and compares it with the input as decoded, through
// code of its own: one coefficient put wrong by the move is caught, whichever way it moves the
// blocks, and nothing is written.
TEST_F(LosslessTest, ACoefficientTheMovePutsWrongIsCaught) {
    tool(photo + "-sampling-factor 2x2 -quality 85 plain.jpg && " + photo +
         "-sampling-factor 2x2 -interlace Plane -quality 80 progressive.jpg && cp plain.jpg "
         "turned.jpg && exiftool -q -overwrite_original -n -Orientation=6 turned.jpg");
    const struct {
        const char* label;
        const char* input;
        const char* direction;
    } cases[] = {
        {"left-right", "plain.jpg", "h"},
        {"a half turn", "plain.jpg", "b"},
        {"progressive", "progressive.jpg", "v"},
        {"transposed by its orientation", "turned.jpg", "h"},
    };
    for (const auto& c : cases) {
        tool(std::string("cp ") + c.input + " out.jpg");
        Outcome outcome =
            shell(std::string("VORN_TEST_HOOK=mis-move:writing " VORN_COMMAND " mirror -d ") +
                  c.direction + " " + c.input + " out.jpg");
        EXPECT_EQ(outcome.exitCode, 5) << c.label;
        EXPECT_NE(outcome.err.find("vorn: out.jpg: the JPEG file made does not read back as the "
                                   "input moved losslessly (block 0, 0 of component 1 is not the "
                                   "input's moved), so it is not kept"),
                  std::string::npos)
            << c.label << ": " << outcome.err;
        EXPECT_EQ(readFile(path("out.jpg")), readFile(path(c.input))) << c.label << ": as it was";
    }
}

TEST_F(LosslessTest, ABatchTakesTheSamePaths) {
    tool("mkdir in && " + photo + "-sampling-factor 2x2 -quality 85 in/a.jpg && " + photo +
         "-colorspace CMYK -quality 90 in/b.jpg && convert -size 1601x64 gradient:red-navy "
         "-sampling-factor 2x2 -quality 80 in/c.jpg");
    Outcome outcome = vorn("mirror -d h -O out --report r.jsonl in");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    // The report says which way each went, and why one went through the filter.
    EXPECT_EQ(tool("jq -r '\"\\(.input) \\(.mirrored_by)\"' r.jsonl | sort"),
              "in/a.jpg lossless\nin/b.jpg lossless\nin/c.jpg module\n");
    EXPECT_EQ(tool("jq -r 'select(.input == \"in/c.jpg\") | .message' r.jsonl")
                  .find("vorn: in/c.jpg: mirrored through the filter and re-encoded at quality 80"),
              0u);
    EXPECT_NE(outcome.err.find("vorn: in/c.jpg: mirrored through the filter and re-encoded at "
                               "quality 80: it is 1601 pixels wide"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("vorn: 3 mirrored, 0 failed"), std::string::npos) << outcome.err;
    for (const auto& [name, cmyk] : {std::pair{"a.jpg", false}, std::pair{"b.jpg", true}}) {
        tool(std::string("jpegtran -perfect -copy all -flip horizontal in/") + name + " > ref.jpg");
        EXPECT_EQ(decoded(std::string("out/") + name, cmyk), decoded("ref.jpg", cmyk)) << name;
    }
}

}  // namespace
