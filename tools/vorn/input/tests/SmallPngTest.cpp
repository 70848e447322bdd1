// A small PNG read through libpng by vorn itself (SmallPng.h) must give what libvips's own PNG
// loader gives for the same file, and files of a layout libpng is not to read here must still
// go to libvips. One test opens and decodes each file as a run does and compares the samples and
// every metadata field with libvips reading the file as a run asks it to (rows in order,
// failing on errors). The other mirrors each file through the command twice, by its name (the
// libpng path where the file is such a PNG) and from standard input (always libvips's loader,
// which reads a stream from memory), and checks both outputs with independent tools: netpbm's
// mirror for the samples, exiftool and pngcheck for the metadata. The inputs come
// from ImageMagick and exiftool, or are put together chunk by chunk where a tool would not
// write them.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "input/Decoding.h"
#include "input/OpenedImage.h"
#include "repairs/PngChunks.h"
#include "testing/TestFiles.h"

namespace {

using vips::VImage;

const char iccProfile[] = "/usr/share/color/icc/ghostscript/srgb.icc";

// libvips's own fields of every image, which the metadata does not carry (see Decoding.cpp).
const char* const imageFields[] = {"width",          "height",      "bands",   "format", "coding",
                                   "interpretation", "xoffset",     "yoffset", "xres",   "yres",
                                   "filename",       "page-height", "n-pages"};

bool isImageField(const std::string& field) {
    for (const char* own : imageFields) {
        if (field == own) {
            return true;
        }
    }
    return false;
}

// Every metadata field with its value as text: a blob's bytes, anything else as libvips
// prints it.
std::vector<std::pair<std::string, std::string>> fieldsOf(const VImage& image) {
    std::vector<std::pair<std::string, std::string>> fields;
    char** names = vips_image_get_fields(image.get_image());
    for (char** name = names; *name != nullptr; ++name) {
        if (isImageField(*name)) {
            continue;
        }
        std::string value;
        if (vips_image_get_typeof(image.get_image(), *name) == VIPS_TYPE_BLOB) {
            size_t length = 0;
            const void* blob = image.get_blob(*name, &length);
            value.assign(static_cast<const char*>(blob), length);
        } else {
            char* text = nullptr;
            vips_image_get_as_string(image.get_image(), *name, &text);
            value = text;
            g_free(text);
        }
        fields.emplace_back(*name, value);
    }
    g_strfreev(names);
    std::sort(fields.begin(), fields.end());
    return fields;
}

std::string zlibPacked(const std::string& text) {
    uLongf bytes = compressBound(uLong(text.size()));
    std::string packed(bytes, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &bytes,
             reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()));
    packed.resize(bytes);
    return packed;
}

// A PNG of 8-bit RGB samples, 6x4, put together from these chunks before and after its image
// data.
std::string pngOfChunks(const std::vector<PngChunk>& before, const std::vector<PngChunk>& after) {
    std::string rows;
    for (int y = 0; y < 4; ++y) {
        rows += '\0';  // no row filter
        for (int x = 0; x < 18; ++x) {
            rows += char(x * 13 + y * 50);
        }
    }
    std::string file = std::string("\x89PNG\r\n\x1a\n", 8) +
                       pngChunkBytes({"IHDR", std::string("\0\0\0\6\0\0\0\4\x08\x02\0\0\0", 13)});
    for (const PngChunk& chunk : before) {
        file += pngChunkBytes(chunk);
    }
    file += pngChunkBytes({"IDAT", zlibPacked(rows)});
    for (const PngChunk& chunk : after) {
        file += pngChunkBytes(chunk);
    }
    return file + pngChunkBytes({"IEND", ""});
}

std::vector<PngChunk> manyTexts(int count) {
    std::vector<PngChunk> texts;
    for (int i = 0; i < count; ++i) {
        texts.push_back({"tEXt", "Key" + std::to_string(i) + std::string(1, '\0') + "value"});
    }
    return texts;
}

// As many sPLT chunks, which libpng keeps among the chunks it caches, then ten text chunks.
std::vector<PngChunk> suggestedPalettesThenText(int count) {
    std::vector<PngChunk> chunks;
    for (int i = 0; i < count; ++i) {
        chunks.push_back({"sPLT", "P" + std::to_string(i) + std::string(1, '\0') +
                                      std::string("\x08\1\2\3\4\0\5", 7)});
    }
    std::vector<PngChunk> texts = manyTexts(10);
    chunks.insert(chunks.end(), texts.begin(), texts.end());
    return chunks;
}

// The literal's bytes, the zeros within it included.
template <size_t size>
std::string bytes(const char (&text)[size]) {
    return std::string(text, size - 1);
}

struct SmallPngCase {
    const char* label;
    std::string makeInput;  // a command, or the file's bytes where it starts with the signature
    bool readByLibpng;
};

std::vector<SmallPngCase> smallPngCases() {
    const std::string gradient = "convert -size 37x23 gradient:red-blue -seed 5 +noise Gaussian";
    return {
        {"8-bit RGB from ImageMagick, its text after the image data", gradient + " png24:in.png",
         true},
        {"16-bit RGB noise at zlib level 6 without a row filter",
         "convert -seed 1 -size 64x64 xc: +noise Random -define png:compression-level=6 "
         "-define png:compression-filter=0 in.png",
         true},
        {"8-bit gray", gradient + " -colorspace gray -define png:color-type=0 -depth 8 in.png",
         true},
        {"16-bit gray and alpha",
         gradient + " -colorspace gray -alpha set -channel A -evaluate set 60% +channel "
                    "-define png:color-type=4 -depth 16 in.png",
         true},
        {"8-bit RGBA", gradient + " -alpha set -channel A -evaluate set 30% +channel png32:in.png",
         true},
        {"ICC profile, resolution in pixels per centimetre",
         gradient + " -profile " + iccProfile +
             " -units PixelsPerCentimeter -density 40 png24:in.png",
         true},
        {"text and an XMP packet from exiftool before the image data",
         gradient + " png24:in.png && exiftool -q -overwrite_original -XMP-dc:Title=Rose "
                    "-PNG:Author=Ann in.png",
         true},
        {"zTXt, iTXt of either kind and Latin-1 text",
         pngOfChunks({{"zTXt", bytes("Packed\0\0") + zlibPacked("long text")},
                      {"iTXt", bytes("Plain\0\0\0en\0Schlicht\0h\xc3\xa9")},
                      {"iTXt", bytes("Deflated\0\1\0de\0\0") + zlibPacked("gepackt")},
                      {"tEXt", bytes("Latin\0caf\xe9")}},
                     {}),
         true},
        {"more text chunks than libvips's loader gives", pngOfChunks(manyTexts(60), {}), true},
        {"more text chunks than libvips's loader keeps", pngOfChunks(manyTexts(1100), {}), true},
        {"suggested palettes filling libvips's chunk cache before the text",
         pngOfChunks(suggestedPalettesThenText(95), {}), true},
        {"damaged zTXt and a text chunk without a keyword",
         pngOfChunks({{"zTXt", bytes("Key\0\0notzlib")}, {"tEXt", bytes("\0value")}}, {}), true},
        {"pHYs without a unit", pngOfChunks({{"pHYs", bytes("\0\0\x0b\xb8\0\0\x07\xd0\0")}}, {}),
         true},
        {"bKGD of 8-bit RGB, out of range",
         pngOfChunks({{"bKGD", bytes("\x01\x2c\0\xc8\0\x64")}}, {}), true},
        {"bKGD of 8-bit RGB", pngOfChunks({{"bKGD", bytes("\0\x2c\0\xc8\0\x64")}}, {}), true},
        {"a suggested palette, sRGB and gAMA",
         pngOfChunks({{"sRGB", bytes("\0")},
                      {"gAMA", bytes("\0\0\xb1\x8f")},
                      {"PLTE", bytes("\1\2\3\4\5\6")}},
                     {}),
         true},
        {"a private chunk after the image data", pngOfChunks({}, {{"prIv", "abc"}}), true},
        {"a damaged ICC profile", pngOfChunks({{"iCCP", bytes("icc\0\0") + zlibPacked("x")}}, {}),
         true},
        // Read by libvips as before.
        {"palette", gradient + " -colors 16 png8:in.png", false},
        {"1-bit gray",
         "convert -size 37x23 pattern:checkerboard -define png:bit-depth=1 -define "
         "png:color-type=0 in.png",
         false},
        {"interlaced", gradient + " -interlace PNG png24:in.png", false},
        {"transparency entries of RGB", pngOfChunks({{"tRNS", bytes("\0\1\0\2\0\3")}}, {}), false},
        {"an EXIF block", pngOfChunks({{"eXIf", bytes("MM\0\x2a\0\0\0\x08\0\0\0\0\0\0")}}, {}),
         false},
        {"an animation's control chunk (APNG)",
         pngOfChunks({{"acTL", bytes("\0\0\0\1\0\0\0\0")}}, {}), false},
        {"256x256 pixels", "convert -size 256x256 gradient:red-blue png24:in.png", false},
    };
}

class SmallPngTest : public ScratchDirectory {
protected:
    // The row's input, made in the folder under a name of its own: libvips keeps what it loaded
    // by the file's name.
    std::string makeInput(const SmallPngCase& c, int row) {
        if (c.makeInput.rfind("\x89PNG", 0) == 0) {
            writeFile(path("in.png"), c.makeInput);
        } else {
            tool(c.makeInput);
        }
        const std::string input = "row" + std::to_string(row) + ".png";
        tool("mv in.png " + input);
        return input;
    }

    // exiftool's reading of every tag but the file's own (name, size, times, permissions).
    std::string metadataListing(const std::string& name) {
        return tool("exiftool -a -G1 -s -n -x System:all -x File:all -x ExifTool:all " + name);
    }

    // pngcheck's list of the chunks with what they hold (text, profile, resolution,
    // background), the file's name left out.
    std::string chunkListing(const std::string& name) {
        return tool("pngcheck -vt " + name + " | grep -v '^File:' | sed 's/ " + name + "//'");
    }
};

TEST_F(SmallPngTest, ReadsWhatLibvipsReadsWhereItReadsTheFileItself) {
    int row = 0;
    for (const SmallPngCase& c : smallPngCases()) {
        const std::string input = makeInput(c, ++row);
        OpenedImage opened = openImage(path(input), uint64_t(1) << 30);
        EXPECT_EQ(opened.smallPng != nullptr, c.readByLibpng) << c.label;
        Picture picture = decodeImage(std::move(opened), [](int) {});
        VImage libvips =
            VImage::pngload(path(input).c_str(), VImage::option()
                                                     ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                                     ->set("fail_on", VIPS_FAIL_ON_ERROR));
        EXPECT_EQ(fieldsOf(picture.metadata), fieldsOf(libvips)) << c.label;
        EXPECT_EQ(picture.metadata.xres(), libvips.xres()) << c.label;
        EXPECT_EQ(picture.metadata.yres(), libvips.yres()) << c.label;
        ASSERT_EQ(picture.shape.width, libvips.width()) << c.label;
        ASSERT_EQ(picture.shape.pageHeight, libvips.height()) << c.label;
        ASSERT_EQ(picture.shape.planes, libvips.bands()) << c.label;
        ASSERT_EQ(picture.shape.bytesPerSample, libvips.format() == VIPS_FORMAT_USHORT ? 2 : 1)
            << c.label;
        size_t samplesBytes = 0;
        void* samples = libvips.write_to_memory(&samplesBytes);
        size_t rowBytes =
            size_t(libvips.width()) * size_t(VIPS_IMAGE_SIZEOF_PEL(libvips.get_image()));
        bool same = samplesBytes == rowBytes * size_t(libvips.height());
        for (int y = 0; same && y < libvips.height(); ++y) {
            same = std::memcmp(picture.pixels.row(y), static_cast<uint8_t*>(samples) + y * rowBytes,
                               rowBytes) == 0;
        }
        g_free(samples);
        EXPECT_TRUE(same) << c.label << ": the samples differ from libvips's";
    }
}

TEST_F(SmallPngTest, MirrorsAsLibvipsReadsTheFileByNameAndFromAStream) {
    int row = 0;
    for (const SmallPngCase& c : smallPngCases()) {
        const std::string input = makeInput(c, ++row);
        // netpbm's reading, as ImageMagick refuses a text chunk without a keyword.
        tool("pngtopam -alphapam " + input + " | pamflip -lr > expected.pam");
        Outcome byName = vorn("mirror --direction horizontal " + input + " by-name.png");
        Outcome fromStream = vorn("mirror --direction horizontal - from-stream.png < " + input);
        ASSERT_EQ(byName.exitCode, 0) << c.label << ": " << byName.err;
        ASSERT_EQ(fromStream.exitCode, 0) << c.label << ": " << fromStream.err;
        EXPECT_EQ(pixelDifference("by-name.png", "expected.pam"), "") << c.label;
        EXPECT_EQ(pixelDifference("from-stream.png", "expected.pam"), "") << c.label;
        EXPECT_EQ(metadataListing("by-name.png"), metadataListing("from-stream.png")) << c.label;
        EXPECT_EQ(chunkListing("by-name.png"), chunkListing("from-stream.png")) << c.label;
    }
}

}  // namespace
