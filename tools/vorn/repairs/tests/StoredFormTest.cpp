// What vorn reads from a file's header itself, because libvips does not report it: checked
// on files made by the libtiff tools and ImageMagick, and on cut and garbled headers, which
// must give "unknown" rather than a wrong answer or a read out of bounds.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "repairs/StoredForm.h"
#include "testing/TestFiles.h"

namespace {

class StoredFormTest : public ScratchDirectory {
protected:
    StoredForm formOf(const std::string& name) {
        int descriptor = open(path(name).c_str(), O_RDONLY);
        StoredForm form = storedFormOfFile(descriptor);
        close(descriptor);
        return form;
    }
};

TEST_F(StoredFormTest, TiffAndPngHeadersFromOtherTools) {
    tool(
        "convert -size 16x8 gradient: -depth 8 -compress none plain.tif && "
        "tiffcp -c lzw:2 plain.tif lzw.tif && tiffcp -c zip plain.tif zip.tif && "
        "tiffcp -8 -c lzw:2 plain.tif big.tif && tiffcp -B plain.tif motorola.tif && "
        "convert -size 16x8 pattern:checkerboard -monochrome -compress group4 fax.tif && "
        "convert -size 16x8 gradient: -depth 4 -define png:bit-depth=4 -define png:color-type=0 "
        "gray4.png && convert -size 16x8 gradient:red-blue png24:rgb.png && "
        "convert -size 16x8 gradient: -quality 90 photo.jpg && "
        "convert -size 16x8 gradient: -quality 80 lossy.webp && "
        "convert -size 16x8 gradient: -define webp:lossless=true lossless.webp && "
        "convert -size 16x8 gradient: -colors 4 -depth 2 -type palette palette.tif && "
        "convert -size 16x8 gradient:red-blue -depth 8 -compress none rgb.tif && "
        "tiffcp -p separate -t -w 16 -l 16 rgb.tif tiled-planes.tif && "
        "convert -size 16x8 gradient:red-blue -depth 8 colour.ppm && "
        "cjxl -q 80 colour.ppm lossy.jxl && cjxl -d 0 colour.ppm lossless.jxl && "
        "cjxl photo.jpg from-jpeg.jxl && opj_compress -n 3 -i colour.ppm -o lossless.jp2 && "
        "opj_compress -n 3 -I -r 20 -i colour.ppm -o lossy.jp2 && "
        "opj_compress -n 3 -I -r 20 -i colour.ppm -o lossy.j2k");
    const struct {
        const char* file;
        bool isTiff, bigTiff, lossy;
        int bits, compression, predictor;
        bool tiledPlanes = false;
    } cases[] = {
        {"plain.tif", true, false, false, 8, 1, 0},
        {"lzw.tif", true, false, false, 8, 5, 2},
        {"zip.tif", true, false, false, 8, 8, 0},
        {"big.tif", true, true, false, 8, 5, 2},
        {"motorola.tif", true, false, false, 8, 1, 0},
        {"fax.tif", true, false, false, 1, 4, 0},
        {"gray4.png", false, false, false, 4, 0, 0},
        {"rgb.png", false, false, false, 0, 0, 0},  // only gray depths are needed
        {"photo.jpg", false, false, true, 0, 0, 0},
        {"lossy.webp", false, false, true, 0, 0, 0},
        {"lossless.webp", false, false, false, 0, 0, 0},
        {"palette.tif", true, false, false, 0, 1, 0},  // the depth of indices, not of gray
        {"tiled-planes.tif", true, false, false, 8, 1, 0, true},
        {"lossy.jxl", false, false, true, 0, 0, 0},
        {"lossless.jxl", false, false, false, 0, 0, 0},
        {"from-jpeg.jxl", false, false, true, 0, 0, 0},  // a JPEG's samples, kept for its rebuild
        {"lossy.jp2", false, false, true, 0, 0, 0},
        {"lossy.j2k", false, false, true, 0, 0, 0},  // a bare codestream
        {"lossless.jp2", false, false, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        StoredForm form = formOf(c.file);
        EXPECT_EQ(form.isTiff, c.isTiff) << c.file;
        EXPECT_EQ(form.bigTiff, c.bigTiff) << c.file;
        EXPECT_EQ(form.lossy, c.lossy) << c.file;
        EXPECT_EQ(form.bitsPerSample, c.bits) << c.file;
        EXPECT_EQ(form.tiffCompression, c.compression) << c.file;
        EXPECT_EQ(form.tiffPredictor, c.predictor) << c.file;
        EXPECT_EQ(form.tiledPlanes, c.tiledPlanes) << c.file;
    }
}

// The quality libjpeg's tables were scaled for, from encoders built on it (ImageMagick, libvips,
// cjpeg), with ImageMagick's own estimate beside it as an independent reading.
TEST_F(StoredFormTest, JpegQualityFromItsQuantisationTables) {
    const struct {
        const char* make;  // writes q.jpg
        int quality;
    } cases[] = {
        {"convert -size 16x8 gradient: -quality 35 q.jpg", 35},
        {"convert -size 16x8 gradient:red-blue -quality 75 q.jpg", 75},
        {"convert -size 16x8 gradient:red-blue -quality 92 -interlace Plane q.jpg", 92},
        {"convert -size 16x8 gradient:red-blue ppm:- | cjpeg -quality 30 > q.jpg", 30},
        {"convert -size 16x8 gradient:red-blue ppm:- | cjpeg -quality 50 > q.jpg", 50},
        {"convert -size 16x8 gradient:red-blue ppm:- | cjpeg -quality 100 > q.jpg", 100},
        {"vips black q.v 16 8 && vips copy q.v q.jpg[Q=83] && rm q.v", 83},
    };
    for (const auto& c : cases) {
        tool(c.make);
        EXPECT_EQ(formOf("q.jpg").quality, c.quality) << c.make;
        EXPECT_EQ(identify("%Q", "q.jpg"), std::to_string(c.quality)) << c.make;
    }
    // Tables made for two qualities: the luminance's, where ImageMagick gives a blend (66).
    tool("convert -size 16x8 gradient:red-blue ppm:- | cjpeg -quality 90,50 > q.jpg");
    EXPECT_EQ(formOf("q.jpg").quality, 90) << "cjpeg -quality 90,50";
    tool("convert -size 16x8 gradient: q.png");
    EXPECT_EQ(formOf("q.png").quality, 0) << "a PNG stores no quality";
}

// As libtiff reads it, the first of two BitsPerSample tags counts.
TEST(StoredFormBytes, FirstOfTwoDepthTagsCounts) {
    const std::string tiff(
        "II*\0\x08\0\0\0\x02\0"
        "\x02\x01\x03\0\x01\0\0\0\x04\0\0\0"
        "\x02\x01\x03\0\x01\0\0\0\x08\0\0\0"
        "\0\0\0\0",
        34);
    StoredForm form = storedFormOf([&](uint64_t offset, uint8_t* into, size_t size) {
        size_t count = offset < tiff.size() ? std::min(size, size_t(tiff.size() - offset)) : 0;
        std::memcpy(into, tiff.data() + offset, count);
        return count;
    });
    EXPECT_EQ(form.bitsPerSample, 4);
}

TEST(StoredFormBytes, CutOrGarbledHeadersGiveNothingWrong) {
    const struct {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"TIFF signature only", std::string("II*\0", 4)},
        {"directory far past the end", std::string("II*\0\xff\xff\xff\x7f", 8)},
        {"directory with more entries than bytes", std::string("II*\0\x08\0\0\0\xff\xff", 10)},
        {"BigTIFF cut in its header", std::string("MM\0+\0\x08\0\0\0\0\0\0", 12)},
        {"PNG cut before its depth", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16)},
        {"WebP with a chunk size past the end",
         std::string("RIFF\0\0\0\0WEBPJUNK\xff\xff\xff\xff", 20)},
        {"JPEG 2000 codestream cut in its header", std::string("\xff\x4f\xff\x51\0\x29", 6)},
        {"JP2 whose codestream box is empty",
         std::string("\0\0\0\x0cjP  \r\n\x87\n\0\0\0\0jp2c", 20)},
        {"JPEG XL codestream cut after its signature", std::string("\xff\x0a", 2)},
    };
    for (const auto& c : cases) {
        // Exactly the bytes there are: a read past them answers nothing.
        StoredForm form = storedFormOf([&](uint64_t offset, uint8_t* into, size_t size) {
            if (offset >= c.bytes.size()) {
                return size_t(0);
            }
            size_t count = std::min(size, size_t(c.bytes.size() - offset));
            std::memcpy(into, c.bytes.data() + offset, count);
            return count;
        });
        EXPECT_EQ(form.bitsPerSample, 0) << c.label;
        EXPECT_EQ(form.tiffCompression, 0) << c.label;
        EXPECT_FALSE(form.lossy) << c.label;
    }
}

// A PNG's chunks from bytes made here: text anywhere is kept as stored, but the XMP packet,
// a chunk whose CRC fails and text past the bound; a length past the end reads nothing.
TEST(PngChunkBytes, TextIsKeptAsStoredWithinItsBounds) {
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    const std::string header =
        pngChunkBytes({"IHDR", std::string("\0\0\0\1\0\0\0\1\x08\0\0\0\0", 13)});
    const std::string data = pngChunkBytes({"IDAT", "x"}), end = pngChunkBytes({"IEND", ""});
    const std::string comment = pngChunkBytes({"tEXt", std::string("Comment\0after", 13)});
    const std::string xmp =
        pngChunkBytes({"iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0<x/>", 26)});
    std::string damaged = comment;
    damaged[damaged.size() - 1] ^= 1;
    // A length of 2^32 - 16: past the end of the file, and past what vorn holds.
    const std::string huge = std::string("\xff\xff\xff\xf0zTXt", 8) + "Key";
    const struct {
        const char* label;
        std::string bytes;
        size_t texts;
        bool complete;
    } cases[] = {
        {"text after the image data", signature + header + data + comment + end, 1, true},
        {"the XMP packet", signature + header + xmp + data + end, 0, true},
        {"a text chunk whose CRC fails", signature + header + damaged + data + end, 0, true},
        {"a text chunk longer than the file", signature + header + data + huge, 0, false},
        {"cut inside a text chunk", signature + header + data + comment.substr(0, 15), 0, true},
    };
    for (const auto& c : cases) {
        PngFacts facts = pngFactsOf(
            readAtMemory(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()));
        EXPECT_EQ(facts.colourType, 0) << c.label;
        EXPECT_EQ(facts.texts.size(), c.texts) << c.label;
        EXPECT_EQ(facts.textsComplete, c.complete) << c.label;
        if (c.texts == 1) {
            EXPECT_EQ(facts.texts[0].type, "tEXt") << c.label;
            EXPECT_EQ(facts.texts[0].data, std::string("Comment\0after", 13)) << c.label;
        }
    }
}

}  // namespace
