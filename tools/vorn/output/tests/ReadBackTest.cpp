// The read-back check on files that stand in for a faulty writer: made by ImageMagick from the
// samples handed to the writer, then changed the way libvips 8.14's writers fail (empty
// strips, a channel dropped, samples cut to 8 bits, a page lost, a sample wrong). Each must be
// caught with words that say what the file does not hold; the whole file must pass.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "Failure.h"
#include "output/ReadBack.h"
#include "testing/TestFiles.h"

namespace {

using vips::VImage;

// ImageMagick's words for a 13x8 RGBA picture of 16-bit samples in a raw file, in the
// machine's order (-endian LSB).
const char rgba16Words[] = "convert -size 13x8 -depth 16 -endian LSB rgba:rgba16.raw ";

class ReadBackTest : public ScratchDirectory {
protected:
    // The samples as the writer is given them: an image over the picture's memory.
    VImage written(const hostemu::Image& pixels, int32_t pages) {
        VImage image = VImage::new_from_memory(
            const_cast<uint8_t*>(pixels.row(0)),
            size_t(pixels.rowBytes()) * size_t(pixels.height()), pixels.width(), pixels.height(),
            pixels.planes(), pixels.bytesPerSample() == 2 ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);
        image.set(VIPS_META_PAGE_HEIGHT, pixels.height() / pages);
        return image;
    }
    // The picture's samples as they lie in memory, in a raw file for ImageMagick.
    void writeSamples(const hostemu::Image& pixels, const std::string& file) {
        writeFile(path(file), std::string(reinterpret_cast<const char*>(pixels.row(0)),
                                          size_t(pixels.rowBytes()) * size_t(pixels.height())));
    }
    // "" when the file passes, else the words of the failure.
    std::string check(const std::string& file, const VImage& image, int32_t pages,
                      const ReadBackRules& rules) {
        try {
            checkReadBack(path(file), image, pages, rules, "out");
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.exitCode, exitFileError) << file;
            return failure.what;
        }
        return "";
    }
};

// Empties a classic little-endian TIFF's one strip in place, as libvips 8.14 leaves strips it
// cannot compress: no bytes, at the end of the file.
void emptyTheStrip(const std::string& file) {
    std::string tiff = readFile(file);
    ASSERT_EQ(tiff.compare(0, 4, std::string("II*\0", 4)), 0);
    auto number = [&](size_t at, int bytes) {
        uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i) {
            value = value << 8 | uint8_t(tiff[at + size_t(i)]);
        }
        return value;
    };
    auto setLong = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i, value >>= 8) {
            tiff[at + size_t(i)] = char(value & 0xff);
        }
    };
    size_t directory = number(4, 4);
    int emptied = 0;
    for (size_t i = 0, entries = number(directory, 2); i < entries; ++i) {
        size_t entry = directory + 2 + i * 12;
        uint32_t tag = number(entry, 2);
        if ((tag == 273 || tag == 279) && number(entry + 2, 2) == 4 && number(entry + 4, 4) == 1) {
            setLong(entry + 8, tag == 273 ? uint32_t(tiff.size()) : 0);
            ++emptied;
        }
    }
    ASSERT_EQ(emptied, 2) << "one strip, its offset and byte count inline as LONGs";
    writeFile(file, tiff);
}

TEST_F(ReadBackTest, FilesThatDoNotHoldWhatWasWrittenAreCaught) {
    hostemu::Image rgba16 = randomImage(13, 8, 4, 2, 11);
    writeSamples(rgba16, "rgba16.raw");
    const std::string raw = rgba16Words;
    tool(raw + "-compress none whole.tif && " + raw + "-compress lzw empty.tif");
    emptyTheStrip(path("empty.tif"));
    tool(raw + "-alpha off -compress none no-alpha.tif");
    tool(raw + "-depth 8 png32:eight-bit.png");
    tool(raw + "-crop 13x4+0+0 +repage -compress none half.tif");
    tool(raw + "-fill red -draw 'point 5,3' -compress none one-wrong.tif");
    tool(raw + "-depth 8 -quality 40 -alpha off lossy.jpg && cp lossy.jpg cut.jpg");
    // Fully transparent at the left, then the colour there changed, as WebP's lossless writer
    // does.
    tool(raw + "-channel A -fx 'i<3 ? 0 : u' +channel -compress none clear-left.tif");
    tool(
        "convert clear-left.tif -channel RGB -fx 'i<3 ? 0 : u' +channel -compress none "
        "hidden-colour-gone.tif");
    // A GIF of the colours it was given, then one pixel of it changed.
    tool(
        "convert -seed 4 -size 13x8 xc: +noise Random -colors 64 +dither -depth 8 png24:few.png "
        "&& convert few.png whole.gif && convert few.png -fill red -draw 'point 5,3' "
        "one-wrong.gif");
    std::string jpeg = readFile(path("lossy.jpg"));
    writeFile(path("cut.jpg"), jpeg.substr(0, jpeg.size() / 2));

    const ReadBackRules tiff{"TIFF", true, true}, png{"PNG", true, true};
    const ReadBackRules tiffSpread{"TIFF", true, true, true};
    const ReadBackRules jpegRules{"JPEG", false, false};
    const ReadBackRules gif{"GIF", true, false, false, false};
    const ReadBackRules tiffWithoutHiddenColour{"TIFF", true, true, false, false};
    VImage fewColours = VImage::new_from_file(path("few.png").c_str());
    VImage image = written(rgba16, 1);
    VImage twoPages = written(rgba16, 2);
    VImage rgb = image.extract_band(0, VImage::option()->set("n", 3));
    VImage clearLeft = VImage::new_from_file(path("clear-left.tif").c_str());
    const struct {
        const char* label;
        const char* file;
        const VImage& written;
        int32_t pages;
        ReadBackRules rules;
        const char* words;  // in the failure; "" for none
    } cases[] = {
        {"the whole file", "whole.tif", image, 1, tiff, ""},
        {"empty strips", "empty.tif", image, 1, tiff, "its image data cannot be decoded"},
        {"alpha dropped", "no-alpha.tif", image, 1, tiff,
         "it has 3 channels where the image has 4"},
        {"cut to 8 bits", "eight-bit.png", image, 1, png,
         "it holds 8-bit samples where 16-bit ones were written"},
        {"pages run together", "whole.tif", twoPages, 2, tiff,
         "it has 1 page where the image has 2 pages"},
        {"rows lost", "half.tif", image, 1, tiff, "it is 13x4 where the image is 13x8"},
        {"one sample wrong", "one-wrong.tif", image, 1, tiff,
         "its samples differ from the image's"},
        {"colour under full transparency changed", "hidden-colour-gone.tif", clearLeft, 1, tiff,
         "it does not keep the colour of fully transparent pixels"},
        {"colour under full transparency changed, where the format keeps none there",
         "hidden-colour-gone.tif", clearLeft, 1, tiffWithoutHiddenColour, ""},
        {"one sample wrong, where the format keeps no colour under full transparency",
         "one-wrong.tif", image, 1, tiffWithoutHiddenColour, "its samples differ from the image's"},
        {"a GIF of the colours written", "whole.gif", fewColours, 1, gif, ""},
        {"a GIF with one pixel changed", "one-wrong.gif", fewColours, 1, gif,
         "its samples differ from the image's"},
        {"one sample wrong, in a spread of rows", "one-wrong.tif", image, 1, tiffSpread,
         "its samples differ from the image's"},
        {"the whole file, a spread of rows", "whole.tif", image, 1, tiffSpread, ""},
        {"lossy, and whole", "lossy.jpg", rgb, 1, jpegRules, ""},
        {"lossy, and cut short", "cut.jpg", rgb, 1, jpegRules, "its image data cannot be decoded"},
    };
    for (const auto& c : cases) {
        std::string failure = check(c.file, c.written, c.pages, c.rules);
        if (*c.words == '\0') {
            EXPECT_EQ(failure, "") << c.label;
            continue;
        }
        EXPECT_EQ(failure.find(std::string("cannot be written: the ") + c.rules.formatName +
                               " file made does not read back as the image"),
                  0u)
            << c.label << ": " << failure;
        EXPECT_NE(failure.find(c.words), std::string::npos) << c.label << ": " << failure;
    }
}

// Flips the bits of a byte inside the first chunk of the type, counted from its data's start:
// its CRC no longer holds.
void damageChunk(const std::string& file, const char* type, size_t intoData) {
    std::string png = readFile(file);
    size_t at = png.find(type);
    ASSERT_NE(at, std::string::npos) << type;
    png[at + 4 + intoData] = char(png[at + 4 + intoData] ^ 0x5a);
    writeFile(file, png);
}

// A small PNG is read back through libpng from its descriptor once written: every file that
// pngcheck finds damaged must fail, a text chunk's CRC included (libpng's default drops such a
// chunk with a warning only), and so must any file that does not hold the very samples written;
// the whole files pass.
TEST_F(ReadBackTest, ASmallPngIsCheckedByEveryChunkAndEverySample) {
    hostemu::Image rgba16 = randomImage(13, 8, 4, 2, 11);
    writeSamples(rgba16, "rgba16.raw");
    const std::string raw = rgba16Words;
    tool(raw + "-set comment 'a text chunk' png64:whole.png");
    for (const char* copy : {"cut", "no-end", "data-damaged", "text-damaged"}) {
        tool(std::string("cp whole.png ") + copy + ".png");
    }
    std::string whole = readFile(path("whole.png"));
    writeFile(path("cut.png"), whole.substr(0, whole.size() / 2));
    writeFile(path("no-end.png"), whole.substr(0, whole.size() - 12));
    damageChunk(path("data-damaged.png"), "IDAT", 20);
    damageChunk(path("text-damaged.png"), "tEXt", 3);
    tool(raw + "-depth 8 png32:eight-bit.png && " + raw + "-alpha off png48:no-alpha.png");
    tool(raw + "-crop 13x4+0+0 +repage png64:half.png");
    tool(raw + "-fill red -draw 'point 5,3' png64:one-wrong.png");
    tool(raw + "-interlace PNG png64:interlaced.png");
    hostemu::Image gray = randomImage(13, 8, 1, 1, 12);
    writeSamples(gray, "gray.raw");
    tool("convert -size 13x8 -depth 8 gray:gray.raw -define png:color-type=0 gray.png");
    // A palette of the colours written, as vorn writes a palette PNG's mirror.
    tool(
        "convert -seed 4 -size 13x8 xc: +noise Random -colors 16 +dither -depth 8 png24:few.png "
        "&& convert few.png png8:palette.png");
    VImage fewColours = VImage::new_from_file(path("few.png").c_str());
    fewColours = fewColours.copy_memory();
    const struct {
        const char* label;
        const char* file;
        const uint8_t* samples;
        int32_t channels, bytesPerSample;
        const char* words;  // in the failure; "" for none
        bool damaged;       // as pngcheck must find it
    } cases[] = {
        {"the whole file", "whole.png", rgba16.row(0), 4, 2, "", false},
        {"8-bit gray", "gray.png", gray.row(0), 1, 1, "", false},
        {"a palette of the colours written", "palette.png",
         static_cast<const uint8_t*>(fewColours.data()), 3, 1, "", false},
        {"cut in half", "cut.png", rgba16.row(0), 4, 2, "its image data cannot be decoded", true},
        {"IEND lost", "no-end.png", rgba16.row(0), 4, 2, "its image data cannot be decoded", true},
        {"image data damaged", "data-damaged.png", rgba16.row(0), 4, 2,
         "its image data cannot be decoded", true},
        {"a text chunk damaged", "text-damaged.png", rgba16.row(0), 4, 2,
         "its image data cannot be decoded", true},
        {"cut to 8 bits", "eight-bit.png", rgba16.row(0), 4, 2,
         "it holds 8-bit samples where 16-bit ones were written", false},
        {"alpha dropped", "no-alpha.png", rgba16.row(0), 4, 2,
         "it has 3 channels where the image has 4", false},
        {"rows lost", "half.png", rgba16.row(0), 4, 2, "it is 13x4 where the image is 13x8", false},
        {"one sample wrong", "one-wrong.png", rgba16.row(0), 4, 2,
         "its samples differ from the image's", false},
        {"interlaced", "interlaced.png", rgba16.row(0), 4, 2,
         "it is interlaced, where it was written row by row", false},
    };
    for (const auto& c : cases) {
        int descriptor = open(path(c.file).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0) << c.label;
        WrittenSamples samples{c.samples,  size_t(13 * c.channels * c.bytesPerSample),
                               13,         8,
                               c.channels, c.bytesPerSample};
        std::string failure;
        try {
            checkPngReadBack(descriptor, samples, ReadBackRules{"PNG", true, true}, "out");
        } catch (const Failure& refused) {
            EXPECT_EQ(refused.exitCode, exitFileError) << c.label;
            failure = refused.what;
        }
        close(descriptor);
        if (*c.words == '\0') {
            EXPECT_EQ(failure, "") << c.label;
        } else {
            EXPECT_EQ(failure.find("cannot be written: the PNG file made does not read back as "
                                   "the image"),
                      0u)
                << c.label << ": " << failure;
            EXPECT_NE(failure.find(c.words), std::string::npos) << c.label << ": " << failure;
        }
        bool pngcheckFindsDamage = shell(std::string("pngcheck -q ") + c.file).exitCode != 0;
        EXPECT_EQ(pngcheckFindsDamage, c.damaged) << c.label << ": as pngcheck finds it";
    }
}

// A lossy JPEG is checked by its coded data alone, decoded by libjpeg at an eighth of its size
// while it is written: every file that djpeg, decoding it whole, finds damaged must fail (libvips
// 8.14 decoding it whole takes some of them as whole), and the whole file pass.
TEST_F(ReadBackTest, AJpegsCodedDataIsCheckedWhereverItIsDamaged) {
    tool("convert -seed 5 -size 96x64 xc: +noise Random -quality 90 whole.jpg");
    std::string whole = readFile(path("whole.jpg"));
    std::string damaged = whole;
    for (size_t i = whole.size() / 2; i < whole.size() / 2 + 16; ++i) {
        damaged[i] = char(damaged[i] ^ 0x55);
    }
    const struct {
        const char* label;
        std::string bytes;
        int32_t width, height, channels;  // of the image written
        const char* problem;              // the words' start; "" for none
    } cases[] = {
        {"whole", whole, 96, 64, 3, ""},
        {"cut in half, its end marker put back", whole.substr(0, whole.size() / 2) + "\xff\xd9", 96,
         64, 3, "its image data cannot be decoded: "},
        {"cut in half", whole.substr(0, whole.size() / 2), 96, 64, 3,
         "its image data cannot be decoded: "},
        {"damaged in its coded data", damaged, 96, 64, 3, "its image data cannot be decoded: "},
        {"another size", whole, 96, 65, 3, "it is 96x64 where the image is 96x65"},
        {"fewer channels", whole, 96, 64, 4, "it has 3 channels where the image has 4"},
        {"no JPEG at all", std::string(500, 'x'), 96, 64, 3, "its image data cannot be decoded: "},
    };
    const ReadBackRules lossy{"JPEG", false, false};
    for (const auto& c : cases) {
        writeFile(path("case.jpg"), c.bytes);
        hostemu::Image pixels = randomImage(c.width, c.height, c.channels, 1, 3);
        std::string failure;
        try {
            ReadBackAlongside readBack(path("case.jpg"), "jpegload_source", written(pixels, 1), 1,
                                       lossy, "out");
            readBack.finish();
        } catch (const Failure& refused) {
            failure = refused.what;
        }
        std::string expected = *c.problem == '\0'
                                   ? ""
                                   : "cannot be written: the JPEG file made does not read back "
                                     "as the image (" +
                                         std::string(c.problem);
        EXPECT_EQ(failure.compare(0, expected.size(), expected), 0) << c.label << ": " << failure;
        EXPECT_EQ(failure.empty(), expected.empty()) << c.label << ": " << failure;
        if (c.width == 96 && c.height == 64 && c.channels == 3) {
            bool djpegFindsDamage = shell("djpeg case.jpg > /dev/null").exitCode != 0;
            EXPECT_EQ(!failure.empty(), djpegFindsDamage) << c.label << ": as djpeg finds it";
        }
    }
}

}  // namespace
