// Reading and writing each format and depth, checked against encoders that do not share the
// command's code, and the errors for files the filter cannot take.
#include <png.h>
#include <tiffio.h>

#include <vector>

#include "PictureFiles.h"
#include "TestFiles.h"

namespace {

// Sends random images of each supported layout through readPicture and writePicture and compares
// samples, alpha and min-is-white flags. Files made by hand, by libpng's simplified writer or by
// plain libtiff check the reader apart from the command's own writer; a round trip then checks the
// writer. The last two tests cover failures: a refused file must raise a PictureError that names
// its cause, and a failed write must leave the folder as it was.
class PictureFilesTest : public ScratchDirectory {
protected:
    // Turns the outcome into text: the error's message, or an empty string when the file was read.
    // Only PictureError is caught, so any other exception fails the test.
    std::string readError(const std::string& file) {
        try {
            readPicture(path(file));
        } catch (const PictureError& error) {
            return error.what();
        }
        return "";
    }
};

struct Layout {
    const char* label;
    int32_t planes, bytesPerSample;
};

const Layout pnmLayouts[] = {
    {"gray 8", 1, 1}, {"gray 16", 1, 2}, {"RGB 8", 3, 1}, {"RGB 16", 3, 2}};

TEST_F(PictureFilesTest, NetpbmFilesMadeByHandReadAndWriteBack) {
    for (const Layout& layout : pnmLayouts) {
        hostemu::Image image = randomImage(13, 7, layout.planes, layout.bytesPerSample, 5);
        // The hand-written encoder feeds the reader, and below the hand-written decoder checks the
        // writer, so a mistake shared by reader and writer cannot hide.
        writePnmByHand(path("in.pnm"), image);
        Picture picture = readPicture(path("in.pnm"));
        EXPECT_TRUE(picture.image.samePixels(image)) << layout.label;
        writePicture(path("out.pnm"), FileFormat::pnm, picture);
        EXPECT_TRUE(readPnmByHand(path("out.pnm")).samePixels(image)) << layout.label;
    }
}

const Layout pngLayouts[] = {{"gray 8", 1, 1},        {"gray 16", 1, 2}, {"gray+alpha 8", 2, 1},
                             {"gray+alpha 16", 2, 2}, {"RGB 8", 3, 1},   {"RGB 16", 3, 2},
                             {"RGBA 8", 4, 1},        {"RGBA 16", 4, 2}};

TEST_F(PictureFilesTest, PngKeepsDepthAndChannels) {
    for (const Layout& layout : pngLayouts) {
        Picture picture;
        picture.image = randomImage(9, 11, layout.planes, layout.bytesPerSample, 8);
        // In these layouts an even number of planes means the last one is alpha: 2 is gray with
        // alpha, 4 is RGBA.
        picture.hasAlpha = layout.planes % 2 == 0;
        writePicture(path("round.png"), FileFormat::png, picture);
        Picture back = readPicture(path("round.png"));
        EXPECT_TRUE(back.image.samePixels(picture.image)) << layout.label;
        EXPECT_EQ(back.hasAlpha, picture.hasAlpha) << layout.label;
    }
}

// libpng's simplified writer, which shares nothing with the command's reader.
void writeSimplifiedPng(const std::string& file, const void* pixels, int width, int height,
                        png_uint_32 format, const void* colormap = nullptr, int colors = 0) {
    // libpng wants this structure zeroed and its version set before the call.
    png_image description = {};
    description.version = PNG_IMAGE_VERSION;
    description.width = png_uint_32(width);
    description.height = png_uint_32(height);
    description.format = format;
    description.colormap_entries = png_uint_32(colors);
    // The first 0 keeps 16-bit samples from being reduced to 8 bits. The second, the row stride,
    // means rows follow each other without gaps, so the pixels passed in must have no row padding.
    ASSERT_TRUE(png_image_write_to_file(&description, file.c_str(), 0, pixels, 0, colormap));
}

TEST_F(PictureFilesTest, PngFromAnotherEncoderReadsTheSame) {
    hostemu::Image gray16 = randomImage(10, 6, 1, 2, 1);
    writeSimplifiedPng(path("gray16.png"), gray16.row(0), 10, 6, PNG_FORMAT_LINEAR_Y);
    EXPECT_TRUE(readPicture(path("gray16.png")).image.samePixels(gray16));

    hostemu::Image rgba = randomImage(10, 6, 4, 1, 2);
    writeSimplifiedPng(path("rgba.png"), rgba.row(0), 10, 6, PNG_FORMAT_RGBA);
    EXPECT_TRUE(readPicture(path("rgba.png")).image.samePixels(rgba));
}

TEST_F(PictureFilesTest, PalettePngIsExpandedToRgb) {
    const uint8_t palette[] = {255, 0, 0, 0, 128, 0, 10, 20, 30};
    const uint8_t indices[] = {0, 1, 2, 2, 1, 0};
    writeSimplifiedPng(path("palette.png"), indices, 3, 2,
                       PNG_FORMAT_RGB | PNG_FORMAT_FLAG_COLORMAP, palette, 3);
    Picture picture = readPicture(path("palette.png"));
    // Stops here if the palette was not expanded, since the loop below reads planes 0 to 2.
    ASSERT_EQ(picture.image.planes(), 3);
    for (int i = 0; i < 6; ++i) {
        for (int p = 0; p < 3; ++p) {
            // The pixels run row by row, three to a row. For i = 4 the place is x 1, y 1 and the
            // index is 1, so the three samples must be palette[3] to palette[5]: 0, 128, 0.
            EXPECT_EQ(picture.image.sample(i % 3, i / 3, p), palette[indices[i] * 3 + p]);
        }
    }
}

struct TiffLayout {
    const char* label;
    int32_t planes, bytesPerSample;
    uint16_t photometric;
};

const TiffLayout tiffLayouts[] = {
    {"gray 8", 1, 1, PHOTOMETRIC_MINISBLACK},
    {"gray 16", 1, 2, PHOTOMETRIC_MINISBLACK},
    {"gray+alpha 8", 2, 1, PHOTOMETRIC_MINISBLACK},
    {"min-is-white 8", 1, 1, PHOTOMETRIC_MINISWHITE},
    {"RGB 8", 3, 1, PHOTOMETRIC_RGB},
    {"RGBA 16", 4, 2, PHOTOMETRIC_RGB},
};

TEST_F(PictureFilesTest, TiffFromPlainLibtiffReadsAndWritesBack) {
    for (const TiffLayout& layout : tiffLayouts) {
        hostemu::Image image = randomImage(17, 9, layout.planes, layout.bytesPerSample, 4);
        writeTiffDirectly(path("in.tif"), image, layout.photometric);
        Picture picture = readPicture(path("in.tif"));
        // Holds for min-is-white too: its samples must come back as stored, not inverted, and
        // minIsWhite carries their meaning into the rewritten file.
        EXPECT_TRUE(picture.image.samePixels(image)) << layout.label;
        writePicture(path("out.tif"), FileFormat::tiff, picture);
        Picture back = readPicture(path("out.tif"));
        EXPECT_TRUE(back.image.samePixels(image)) << layout.label;
        EXPECT_EQ(back.minIsWhite, layout.photometric == PHOTOMETRIC_MINISWHITE) << layout.label;
        EXPECT_EQ(back.hasAlpha, layout.planes % 2 == 0) << layout.label;
    }
}

TEST_F(PictureFilesTest, FilesTheFilterCannotTakeAreRefusedWithTheirCause) {
    writeTiffDirectly(path("cmyk.tif"), randomImage(4, 4, 4, 1, 1), PHOTOMETRIC_SEPARATED);
    writeTiffDirectly(path("float.tif"), randomImage(4, 4, 1, 2, 1), PHOTOMETRIC_MINISBLACK,
                      SAMPLEFORMAT_IEEEFP);
    // The pixel data is complete, so the width alone, 40000 against a limit of 32767, is the
    // reason to refuse it.
    writeFile(path("wide.pgm"), "P5\n40000 1\n255\n" + std::string(40000, 'x'));
    // The header promises 4 x 4 = 16 bytes and only 3 follow.
    writeFile(path("short.pgm"), "P5\n4 4\n255\nabc");
    writeFile(path("text.png"), "hello, not an image");
    hostemu::Image rgb = randomImage(20, 20, 3, 1, 3);
    writeSimplifiedPng(path("ok.png"), rgb.row(0), 20, 20, PNG_FORMAT_RGB);
    std::string png = readFile(path("ok.png"));
    writeFile(path("cut.png"), png.substr(0, png.size() / 2));

    const struct {
        const char* file;
        const char* cause;
    } cases[] = {
        {"cmyk.tif", "CMYK"},
        {"float.tif", "floating-point"},
        {"wide.pgm", "32767"},
        {"short.pgm", "ends"},
        {"text.png", "not a PNG, TIFF"},
        {"cut.png", ""},
        {"missing.png", "No such file"},
    };
    for (const auto& c : cases) {
        std::string error = readError(c.file);
        EXPECT_FALSE(error.empty()) << c.file << " was read";
        // An empty cause is found in any text, so for cut.png it is enough that some error was
        // given. missing.png is never created.
        EXPECT_NE(error.find(c.cause), std::string::npos) << c.file << ": " << error;
    }
}

TEST_F(PictureFilesTest, FailedWriteLeavesTheTargetAndNoTemporaryFile) {
    writeFile(path("keep.pgm"), "precious");
    Picture rgba;
    // The PNM writer is expected to refuse an image with alpha, which makes the write fail without
    // any trouble on the disk.
    rgba.image = randomImage(3, 3, 4, 1, 1);
    rgba.hasAlpha = true;
    EXPECT_THROW(writePicture(path("keep.pgm"), FileFormat::pnm, rgba), PictureError);
    EXPECT_EQ(readFile(path("keep.pgm")), "precious");
    // The whole folder is listed, so a temporary file would be found whatever its name.
    EXPECT_EQ(entries(), (std::vector<std::string>{"keep.pgm"}));
}

}  // namespace
