// Damaged inputs refused on every run, and whole ones from common tools taken on every run. The
// damaged files are made from whole ones by changing one byte (or, for the JPEG, by cutting it
// in half and putting its end marker back); an independent tool (djpeg, pngcheck, dwebp, tiffcp)
// must see the damage too, so that each row holds a file that really is damaged. The small sizes
// put the damage where libvips 8.14 finds it last, in a part its thread pool may forget.
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "repairs/PngChunks.h"
#include "testing/TestFiles.h"

namespace {

// A picture with some grain, so that every codec has data to store.
std::string grainy(const std::string& size) {
    return "convert -size " + size + " gradient:red-blue -seed 3 -attenuate 0.3 +noise Gaussian";
}

constexpr int runs = 20;

using Damage = std::function<std::string(const std::string& whole)>;

// The byte at offset (counted from the end when negative) changed.
Damage changedByte(long offset) {
    return [offset](std::string bytes) {
        size_t at = offset < 0 ? bytes.size() - size_t(-offset) : size_t(offset);
        bytes[at] = char(bytes[at] ^ 0xff);
        return bytes;
    };
}

// Where a PNG's last IDAT chunk starts: its length field.
size_t lastImageDataChunk(const std::string& png) { return png.rfind("IDAT") - 4; }

uint32_t bigEndian32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}

// A PNG whose last IDAT chunk's CRC is changed.
std::string imageDataCrcChanged(std::string png) {
    size_t chunk = lastImageDataChunk(png);
    size_t crc = chunk + 8 + bigEndian32(png, chunk);
    png[crc] = char(png[crc] ^ 0xff);
    return png;
}

// A PNG with a byte of its last IDAT chunk's data changed, that many bytes before the data's
// end, the chunk's CRC made to hold: only inflating the image data tells. A byte changed among
// the last four makes the zlib stream's Adler-32 checksum wrong.
Damage imageDataByteChanged(uint32_t beforeTheEnd) {
    return [beforeTheEnd](std::string png) {
        size_t chunk = lastImageDataChunk(png);
        uint32_t length = bigEndian32(png, chunk);
        size_t at = chunk + 8 + length - beforeTheEnd;
        png[at] = char(png[at] ^ 0x01);
        uint32_t crc = uint32_t(
            crc32(0, reinterpret_cast<const Bytef*>(png.data() + chunk + 4), uInt(length + 4)));
        for (int i = 0; i < 4; ++i) {
            png[chunk + 8 + length + size_t(i)] = char(crc >> (24 - 8 * i));
        }
        return png;
    };
}

std::string cutInImageData(const std::string& png) {
    return png.substr(0, lastImageDataChunk(png) + 100);
}

// A JPEG cut in half, its end marker put back.
std::string cutInHalf(const std::string& jpeg) {
    return jpeg.substr(0, jpeg.size() / 2) + "\xff\xd9";
}

// A JPEG with 40 bytes of no meaning between its coded data and its end marker: libjpeg finds
// "extraneous bytes before marker 0xd9", which libvips passes over, as it does where damaged
// coded data makes the decoder come to the marker early.
std::string strayBytesBeforeItsEnd(const std::string& jpeg) {
    std::string stray;
    for (char byte = 1; byte <= 40; ++byte) {
        stray += byte;
    }
    return jpeg.substr(0, jpeg.size() - 2) + stray + "\xff\xd9";
}

// A JPEG up to the header of its first scan, its end marker put back.
std::string scanDataLeftOut(const std::string& jpeg) {
    size_t scan = jpeg.find("\xff\xda");
    size_t length = size_t(uint8_t(jpeg[scan + 2])) << 8 | uint8_t(jpeg[scan + 3]);
    return jpeg.substr(0, scan + 2 + length) + "\xff\xd9";
}

class DamagedInputTest : public ScratchDirectory {
protected:
    // How the runs ended, one digit each, e.g. "55505".
    std::string exitCodes(const std::string& input, int count) {
        std::string codes;
        for (int run = 0; run < count; ++run) {
            codes += std::to_string(vorn("mirror -d h " + input + " out.png").exitCode);
        }
        return codes;
    }
};

TEST_F(DamagedInputTest, EveryRunRefusesTheFile) {
    const struct {
        const char* label;
        std::string makeWhole;  // writes the input, whole
        const char* input;
        Damage damage;
        std::string independentCheck;  // fails on the damaged file
    } cases[] = {
        {"JPEG cut in half with its end marker put back", grainy("200x150") + " -quality 90 in.jpg",
         "in.jpg", cutInHalf, "djpeg in.jpg > /dev/null"},
        {"JPEG whose scan data is left out", grainy("200x150") + " -quality 90 in.jpg", "in.jpg",
         scanDataLeftOut, "djpeg in.jpg > /dev/null"},
        {"JPEG with stray bytes before its end marker", grainy("200x150") + " -quality 90 in.jpg",
         "in.jpg", strayBytesBeforeItsEnd, "djpeg in.jpg > /dev/null"},
        {"PNG with a damaged byte in its last IDAT chunk", grainy("64x48") + " png24:in.png",
         "in.png", changedByte(-1200), "pngcheck in.png"},
        {"PNG with a damaged byte in a text chunk after its image data",
         grainy("64x48") + " png24:in.png", "in.png", changedByte(-30), "pngcheck in.png"},
        {"PNG whose header chunk fails its CRC", grainy("64x48") + " png24:in.png", "in.png",
         changedByte(30), "pngcheck in.png"},
        {"PNG whose last IDAT chunk fails its CRC", grainy("64x48") + " png24:in.png", "in.png",
         imageDataCrcChanged, "pngcheck in.png"},
        {"PNG whose zlib stream fails its checksum", grainy("64x48") + " png24:in.png", "in.png",
         imageDataByteChanged(1), "pngcheck in.png"},
        {"PNG cut short in its image data", grainy("64x48") + " png24:in.png", "in.png",
         cutInImageData, "pngcheck in.png"},
        {"PNG, too large for libpng's own path, whose zlib stream fails its checksum",
         grainy("400x300") + " png24:in.png", "in.png", imageDataByteChanged(1), "pngcheck in.png"},
        {"PNG, too large for libpng's own path, with a byte changed in its image data",
         grainy("400x300") + " png24:in.png", "in.png", imageDataByteChanged(700),
         "pngcheck in.png"},
        {"small lossy WebP with a damaged byte", grainy("64x48") + " -quality 80 in.webp",
         "in.webp", changedByte(-53), "dwebp in.webp -o /dev/null"},
        {"JPEG-compressed TIFF with a damaged byte in its coded data",
         grainy("200x150") + " -compress jpeg in.tif", "in.tif", changedByte(4000),
         "! tiffcp -c none in.tif copy.tif 2>&1 | grep 'Corrupt JPEG data'"},
        {"one-strip Deflate TIFF with a damaged byte near its end",
         grainy("200x150") + " -compress zip in.tif", "in.tif", changedByte(-12000),
         "tiffcp in.tif copy.tif"},
    };
    for (const auto& c : cases) {
        tool(c.makeWhole);
        ASSERT_EQ(vorn(std::string("mirror -d h ") + c.input + " whole.png").exitCode, 0)
            << c.label << ": the whole file is taken";
        writeFile(path(c.input), c.damage(readFile(path(c.input))));
        EXPECT_NE(shell(c.independentCheck).exitCode, 0) << c.label << ": not damaged at all";
        EXPECT_EQ(exitCodes(c.input, runs), std::string(runs, '5')) << c.label;
        Outcome outcome = vorn(std::string("mirror -d h ") + c.input + " out.png");
        EXPECT_NE(outcome.err.find("damaged"), std::string::npos) << c.label << ": " << outcome.err;
        EXPECT_TRUE(isOneLine(outcome.err)) << c.label << ": " << outcome.err;
        tool(std::string("rm -f whole.png copy.tif ") + c.input);
        EXPECT_EQ(entries(), std::vector<std::string>{}) << c.label << ": nothing written";
    }
}

TEST_F(DamagedInputTest, WholeFilesFromCommonToolsAreTakenOnEveryRun) {
    const std::string small = grainy("64x48");
    tool(small + " png24:base.png && " + small + " -depth 8 base.ppm");
    const struct {
        const char* tool;
        std::string make;
        const char* input;
    } cases[] = {
        {"ImageMagick", "convert base.png in.png", "in.png"},
        {"ImageMagick", "convert base.png -quality 85 in.jpg", "in.jpg"},
        {"ImageMagick", "convert base.png -quality 80 in.webp", "in.webp"},
        {"ImageMagick", "convert base.png -compress zip in.tif", "in.tif"},
        {"libvips", "vips copy base.png in.png", "in.png"},
        {"libvips", "vips copy base.png in.webp", "in.webp"},
        {"libvips", "vips copy base.png 'in.tif[compression=deflate,predictor=horizontal]'",
         "in.tif"},
        {"libvips", "vips copy base.png in.heic", "in.heic"},
        {"libvips", "vips copy base.png in.jxl", "in.jxl"},
        {"libpng (netpbm's pnmtopng)", "pnmtopng base.ppm > in.png", "in.png"},
        {"cwebp", "cwebp -quiet base.png -o in.webp", "in.webp"},
        {"cwebp", "cwebp -quiet -lossless base.png -o in.webp", "in.webp"},
        {"tiffcp", "convert base.png -compress none plain.tif && tiffcp -c zip plain.tif in.tif",
         "in.tif"},
        {"tiffcp",
         "convert base.png -compress none plain.tif && tiffcp -r 16 -c jpeg plain.tif in.tif",
         "in.tif"},
    };
    for (const auto& c : cases) {
        tool(c.make);
        EXPECT_EQ(exitCodes(c.input, 5), "00000") << c.tool << ": " << c.input;
        tool(std::string("rm -f out.png plain.tif ") + c.input);
    }
}

// A PNG that holds a chunk vorn does not know: one a reader must understand (a critical chunk,
// its type's first letter upper-case) is refused, by name and from a stream, wherever it lies,
// as pngcheck refuses it; one it may pass over (ancillary) is taken.
TEST_F(DamagedInputTest, AnUnknownCriticalChunkIsRefusedWhereverItLies) {
    const struct {
        const char* label;
        const char* type;
        long at;  // where the chunk goes, counted from the end when negative
        bool refused;
    } cases[] = {
        {"critical, after the header", "CRIT", 33, true},
        {"critical, after the image data", "CRIT", -12, true},
        {"ancillary, after the image data", "prIv", -12, false},
    };
    for (const auto& c : cases) {
        tool(grainy("64x48") + " png24:whole.png");
        std::string png = readFile(path("whole.png"));
        size_t at = c.at < 0 ? png.size() - size_t(-c.at) : size_t(c.at);
        writeFile(path("in.png"), png.insert(at, pngChunkBytes({c.type, "abc"})));
        EXPECT_EQ(shell("pngcheck in.png").exitCode != 0, c.refused) << c.label;
        Outcome byName = vorn("mirror -d h in.png out.png");
        Outcome fromStream = vorn("mirror -d h - out2.png < in.png");
        EXPECT_EQ(byName.exitCode, c.refused ? 5 : 0) << c.label << ": " << byName.err;
        EXPECT_EQ(fromStream.exitCode, c.refused ? 5 : 0) << c.label << ": " << fromStream.err;
        if (c.refused) {
            EXPECT_EQ(byName.err,
                      "vorn: in.png: cannot be read as PNG: it holds a chunk, CRIT, that a PNG "
                      "reader must understand to show the picture, and vorn does not\n");
            EXPECT_EQ(entries(), (std::vector<std::string>{"in.png", "whole.png"})) << c.label;
        }
        tool("rm -f in.png whole.png out.png out2.png");
    }
}

}  // namespace
