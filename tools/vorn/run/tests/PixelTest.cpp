// Pixel results of vorn mirror, within one format and across formats, on inputs made by
// ImageMagick, netpbm and the libtiff tools, checked against the same mirror done by
// ImageMagick or netpbm on the same input.
#include <png.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "testing/TestFiles.h"

namespace {

// Random pictures of 37x23 pixels: RGB, gray, and either with a random alpha.
const std::string rgb = "convert -seed 7 -size 37x23 xc: +noise Random";
const std::string gray = rgb + " -colorspace gray";
const std::string randomAlpha = " -alpha set -channel A -evaluate set 0 +noise Random +channel";

struct PixelCase {
    const char* label;
    std::string makeInput;  // a shell command in the scratch folder that writes the input
    const char* input;
    const char* output;
    std::string reference;  // writes ref.* with the expected picture; DIR is the direction
    const char* referenceFile;
    const char* outputLayout;  // identify's "%[channels] %z" of the output, "" for any
};

// The reference for most cases: ImageMagick mirrors the input itself.
std::string magickReference(const char* input) {
    return "convert '" + std::string(input) + "' DIR -depth 16 ref.miff";
}

const PixelCase pixelCases[] = {
    {"8-bit RGB PNG", rgb + " -depth 8 png24:in.png", "in.png", "out.png",
     magickReference("in.png"), "ref.miff", "srgb 8"},
    {"16-bit RGBA PNG", rgb + randomAlpha + " -depth 16 png64:in.png", "in.png", "out.png",
     magickReference("in.png"), "ref.miff", "srgba 16"},
    {"8-bit gray PNG", gray + " -depth 8 in.png", "in.png", "out.png", magickReference("in.png"),
     "ref.miff", "gray 8"},
    {"16-bit gray+alpha PNG", gray + randomAlpha + " -depth 16 in.png", "in.png", "out.png",
     magickReference("in.png"), "ref.miff", "graya 16"},
    {"palette PNG", "convert -size 37x23 xc:red -fill blue -draw 'rectangle 3,2 20,9' png8:in.png",
     "in.png", "out.png", magickReference("in.png"), "ref.miff", ""},
    {"interlaced PNG", rgb + " -interlace PNG -depth 8 png24:in.png", "in.png", "out.png",
     magickReference("in.png"), "ref.miff", "srgb 8"},
    {"16-bit RGB TIFF", rgb + " -depth 16 -compress none in.tif", "in.tif", "out.tif",
     magickReference("in.tif"), "ref.miff", "srgb 16"},
    {"8-bit RGBA LZW TIFF", rgb + randomAlpha + " -depth 8 -compress lzw in.tif", "in.tif",
     "out.tiff", magickReference("in.tif"), "ref.miff", "srgba 8"},
    {"tiled TIFF",
     rgb + " -depth 8 -compress none plain.tif && tiffcp -t -w 16 -l 16 plain.tif in.tif", "in.tif",
     "out.tif", magickReference("in.tif"), "ref.miff", "srgb 8"},
    {"lossless WebP TIFF",
     rgb + " -depth 8 plain.tif && vips copy plain.tif 'in.tif[compression=webp,lossless]'",
     "in.tif", "out.tif", magickReference("in.tif"), "ref.miff", "srgb 8"},
    {"planar TIFF", rgb + " -depth 16 -interlace plane -compress none in.tif", "in.tif", "out.tif",
     magickReference("in.tif"), "ref.miff", "srgb 16"},
    {"BigTIFF", gray + " -depth 16 -compress none plain.tif && tiffcp -8 plain.tif in.tif",
     "in.tif", "out.tif", magickReference("in.tif"), "ref.miff", "gray 16"},
    {"16-bit PGM", gray + " -depth 16 in.pgm", "in.pgm", "out.pgm", magickReference("in.pgm"),
     "ref.miff", "gray 16"},
    {"plain P3 PPM", rgb + " -depth 8 -compress none in.ppm", "in.ppm", "out.ppm",
     magickReference("in.ppm"), "ref.miff", "srgb 8"},
    {"PBM",
     "convert -size 37x23 pattern:checkerboard -threshold 50% -negate -draw 'point 1,1' in.pbm",
     "in.pbm", "out.pbm", magickReference("in.pbm"), "ref.miff", ""},
    {"lossless WebP", rgb + " -define webp:lossless=true in.webp", "in.webp", "out.webp",
     magickReference("in.webp"), "ref.miff", ""},
    {"GIF", "convert -size 37x23 xc:yellow -fill navy -draw 'circle 6,6 3,3' in.gif", "in.gif",
     "out.gif", magickReference("in.gif"), "ref.miff", ""},
    // Colours that fit GIF's palettes stay exact; libvips 8.14's writer quantises them.
    {"GIF of 256 colours",
     "convert -seed 3 -size 64x64 xc: +noise Random -colors 256 +dither in.gif", "in.gif",
     "out.gif", magickReference("in.gif"), "ref.miff", ""},
    {"animated GIF of 256 colours a frame",
     "convert -seed 4 -size 64x64 xc: +noise Random -colors 256 +dither one.gif && convert -seed "
     "3 -size 64x64 xc: +noise Random -colors 256 +dither two.gif && convert one.gif two.gif "
     "-loop 0 in.gif",
     "in.gif", "out.gif", magickReference("in.gif"), "ref.miff", ""},
    // Across formats: the written samples must mean what the input's meant.
    {"RGB PNG to TIFF", rgb + " -depth 8 png24:in.png", "in.png", "out.tif",
     magickReference("in.png"), "ref.miff", "srgb 8"},
    {"RGBA TIFF to PNG", rgb + randomAlpha + " -depth 16 -compress zip in.tif", "in.tif", "out.png",
     magickReference("in.tif"), "ref.miff", "srgba 16"},
    {"16-bit gray PNG to PGM", gray + " -depth 16 in.png", "in.png", "out.pgm",
     magickReference("in.png"), "ref.miff", "gray 16"},
    {"PPM to WebP", rgb + " -depth 8 in.ppm", "in.ppm", "out.webp", magickReference("in.ppm"),
     "ref.miff", ""},
    {"maxval 1000 PGM to PNG", gray + " -depth 16 pgm:- | pamdepth 1000 > in.pgm", "in.pgm",
     "out.png", "pamdepth 65535 in.pgm | pamflip NETPBM > ref.pgm", "ref.pgm", "gray 16"},
    {"maxval 100 PPM to TIFF", rgb + " -depth 8 ppm:- | pamdepth 100 > in.ppm", "in.ppm", "out.tif",
     "pamdepth 255 in.ppm | pamflip NETPBM > ref.ppm", "ref.ppm", "srgb 8"},
    // Straight RGBA samples whose premultiplied values divide exactly, stored premultiplied.
    {"associated-alpha TIFF to PNG",
     "printf 'P7\\nWIDTH 3\\nHEIGHT 2\\nDEPTH 4\\nMAXVAL 255\\nTUPLTYPE RGB_ALPHA\\nENDHDR\\n"
     "\\226\\055\\377\\063\\036\\074\\132\\125\\170\\360\\017\\377"
     "\\377\\017\\226\\125\\132\\036\\360\\063\\074\\170\\055\\377' > straight.pam"
     " && convert straight.pam -define tiff:alpha=associated -compress none in.tif",
     "in.tif", "out.png", "convert straight.pam DIR -depth 16 ref.miff", "ref.miff", "srgba 8"},
    {"min-is-white TIFF to PNG",
     gray + " -negate -depth 8 -compress none in.tif && tiffset -s 262 0 in.tif", "in.tif",
     "out.png", magickReference("in.tif"), "ref.miff", "gray 8"},
    {"min-is-white TIFF to PGM",
     gray + " -negate -depth 16 -compress none in.tif && tiffset -s 262 0 in.tif", "in.tif",
     "out.pgm", magickReference("in.tif"), "ref.miff", "gray 16"},
    // Where libvips 8.14 reads or writes wrongly, or not at all, without saying so.
    {"4-bit gray TIFF of odd width", gray + " -depth 4 -compress none in.tif", "in.tif", "out.tif",
     magickReference("in.tif"), "ref.miff", "gray 8"},
    {"4-bit Deflate TIFF", gray + " -depth 4 -compress zip in.tif", "in.tif", "out.tif",
     magickReference("in.tif"), "ref.miff", "gray 8"},
    {"2-bit gray-palette TIFF",
     "convert -size 37x23 gradient: -colors 4 -depth 2 -type palette in.tif", "in.tif", "out.tif",
     magickReference("in.tif"), "ref.miff", "gray 8"},
    {"tiled TIFF in separate planes",
     rgb +
         " -depth 8 -compress none plain.tif && tiffcp -p separate -t -w 16 -l 16 plain.tif in.tif",
     "in.tif", "out.tif", magickReference("in.tif"), "ref.miff", "srgb 8"},
    {"plain PBM as netpbm writes it, digits run together",
     "convert -size 37x23 pattern:checkerboard -monochrome -draw 'point 1,1' pbm:- | "
     "pnmtoplainpnm > in.pbm",
     "in.pbm", "out.png", magickReference("in.pbm"), "ref.miff", ""},
    {"TGA, rows bottom first", rgb + " -depth 8 in.tga", "in.tga", "out.png",
     magickReference("in.tga"), "ref.miff", "srgb 8"},
    {"JPEG 2000 of six resolution levels",
     "convert -seed 7 -size 200x150 xc: +noise Random -depth 8 -quality 100 in.jp2", "in.jp2",
     "out.png", magickReference("in.jp2"), "ref.miff", "srgb 8"},
    {"16-bit PNG to PFM", rgb + " -depth 16 png48:in.png", "in.png", "out.pfm",
     magickReference("in.png"), "ref.miff", ""},
    {"ImageMagick's PFM of 8-bit samples to PNG", rgb + " -depth 8 in.ppm && convert in.ppm in.pfm",
     "in.pfm", "out.png", magickReference("in.pfm"), "ref.miff", "srgb 8"},
    {"ImageMagick's PFM of 16-bit gray to PNG", gray + " -depth 16 in.png && convert in.png in.pfm",
     "in.pfm", "out.png", magickReference("in.pfm"), "ref.miff", "gray 16"},
    {"gray PNG to PNM", gray + " -depth 8 in.png", "in.png", "out.pnm", magickReference("in.png"),
     "ref.miff", "gray 8"},
    {"RGB PNG to PNM", rgb + " -depth 8 png24:in.png", "in.png", "out.pnm",
     magickReference("in.png"), "ref.miff", "srgb 8"},
};

const char* netpbmMirror[4] = {"", "-lr", "-tb", "-r180"};

std::string forDirection(std::string command, int direction) {
    for (const auto& [word, value] : {std::pair{"DIR", magickMirror[direction]},
                                      std::pair{"NETPBM", netpbmMirror[direction]}}) {
        for (size_t at; (at = command.find(word)) != std::string::npos;) {
            command.replace(at, std::string(word).size(), value);
        }
    }
    return command;
}

class PixelTest : public ScratchDirectory {};

TEST_F(PixelTest, MirrorsLikeAnIndependentToolWithinAndAcrossFormats) {
    int caseNumber = 0;
    for (const PixelCase& c : pixelCases) {
        int direction = caseNumber++ % 3 + 1;  // each case in one direction, all directions used
        tool(c.makeInput);
        tool(forDirection(c.reference, direction));
        Outcome outcome = vorn(std::string("mirror --direction ") + directionWords[direction] +
                               " " + c.input + " " + c.output);
        ASSERT_EQ(outcome.exitCode, 0) << c.label << ": " << outcome.err;
        EXPECT_EQ(outcome.err, "") << c.label << ": nothing on standard error, no bar on a pipe";
        EXPECT_EQ(pixelDifference(c.output, c.referenceFile), "")
            << c.label << " " << directionWords[direction];
        if (*c.outputLayout != '\0') {
            EXPECT_EQ(identify("%[channels] %z", c.output), c.outputLayout) << c.label;
        }
        std::filesystem::remove_all(directory);
        std::filesystem::create_directory(directory);
    }
}

// A 6x4 palette PNG whose entries are opaque, half and fully transparent (ImageMagick writes
// partial transparency as RGBA), through libpng's simplified interface.
void writeTransparentPalettePng(const std::string& file) {
    const uint8_t entries[] = {255, 0, 0, 255, 0, 0, 255, 128, 0, 255, 0, 0, 20, 40, 60, 255};
    const uint8_t indices[] = {0, 0, 1, 1, 2, 3, 0, 1, 1, 2, 2, 3,
                               1, 1, 2, 2, 3, 0, 3, 3, 3, 0, 0, 1};
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = 6;
    image.height = 4;
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    image.colormap_entries = 4;
    ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, indices, 6, entries));
}

// A palette PNG's mirror is a palette PNG of the same palette, transparency and bit depth, as
// pngcheck lists them, and of the same pixels as ImageMagick's mirror.
TEST_F(PixelTest, APalettePngStaysAPalettePng) {
    const struct {
        const char* label;
        std::string makeInput;  // "" for writeTransparentPalettePng
    } cases[] = {
        {"8-bit palette",
         "convert -size 37x23 xc:red -fill blue -draw 'rectangle 3,2 20,9' png8:in.png"},
        {"2-bit gray palette",
         "convert -size 37x23 gradient: -colors 4 -type palette -define png:bit-depth=2 -define "
         "png:color-type=3 in.png"},
        {"palette of 256 colours",
         "convert -seed 3 -size 64x64 xc: +noise Random -colors 256 +dither png8:in.png"},
        {"palette with transparent and partly transparent entries", ""},
    };
    int direction = 0;
    for (const auto& c : cases) {
        direction = direction % 3 + 1;
        if (c.makeInput.empty()) {
            writeTransparentPalettePng(path("in.png"));
        } else {
            tool(c.makeInput);
        }
        tool(forDirection(magickReference("in.png"), direction));
        Outcome outcome = vorn(std::string("mirror --direction ") + directionWords[direction] +
                               " in.png out.png");
        ASSERT_EQ(outcome.exitCode, 0) << c.label << ": " << outcome.err;
        EXPECT_EQ(pixelDifference("out.png", "ref.miff"), "") << c.label;
        // The image line ("37 x 23 image, 8-bit palette, ...") and the palette chunks' lines.
        const std::string layout =
            "pngcheck -v FILE | grep -E 'image,|chunk (PLTE|tRNS)' | sed 's/at offset [^,]*,//'";
        std::string input = tool(std::regex_replace(layout, std::regex("FILE"), "in.png"));
        EXPECT_NE(input.find("palette"), std::string::npos) << c.label << ": " << input;
        EXPECT_EQ(tool(std::regex_replace(layout, std::regex("FILE"), "out.png")), input)
            << c.label;
    }
}

// Where a format keeps no colour under fully transparent pixels, a picture without any there
// loses nothing, and one with colour there is refused for it before anything is written.
TEST_F(PixelTest, ColourUnderFullTransparencyIsKeptOrRefused) {
    // Transparent pixels scattered over a plasma, where libwebp's lossless encoder predicts a
    // colour for each.
    const std::string plasma =
        "convert -seed 3 -size 120x80 plasma:fractal -alpha set -channel A -fx 'rand()<0.2 ? 0 "
        ": 1' +channel ";
    const struct {
        const char* label;
        std::string makeInput;
        const char* input;
        const char* output;
        const char* refusal;  // "" where it is mirrored
    } cases[] = {
        {"lossless WebP whose transparent pixels are transparent black",
         plasma + "-background none -alpha background png32:made.png && cwebp -quiet -lossless "
                  "-exact made.png -o in.webp",
         "in.webp", "out.webp", ""},
        {"PNG of transparent black to lossless WebP",
         plasma + "-background none -alpha background png32:in.png", "in.png", "out.webp", ""},
        {"PNG with colour under transparency to lossless WebP", plasma + "png32:in.png", "in.png",
         "out.webp",
         "lossless WebP does not keep the colour of fully transparent pixels, and the input has "
         "colour there; write PNG or TIFF to keep it"},
        {"PNG with colour under transparency to GIF, which has none there",
         "convert -size 37x23 xc:'rgba(0,200,0,0)' -fill blue -draw 'rectangle 0,0 9,9' "
         "png32:in.png",
         "in.png", "out.gif", ""},
        {"animated GIF, transparent in other places each frame",
         "convert -delay 10 -size 20x20 xc:none -fill red -draw 'rectangle 0,0 9,9' \\( -size "
         "20x20 xc:none -fill blue -draw 'rectangle 10,10 19,19' \\) -dispose background "
         "-loop 0 in.gif",
         "in.gif", "out.gif", ""},
    };
    // ImageMagick's mirror, and any file, with every fully transparent pixel black.
    const std::string noHiddenColour = " -background black -alpha background -depth 16 ";
    int direction = 0;
    for (const auto& c : cases) {
        direction = direction % 3 + 1;
        std::filesystem::remove_all(directory);
        std::filesystem::create_directory(directory);
        tool(c.makeInput);
        std::vector<std::string> inputs = entries();
        Outcome outcome = vorn(std::string("mirror --direction ") + directionWords[direction] +
                               " " + c.input + " " + c.output);
        if (*c.refusal != '\0') {
            EXPECT_EQ(outcome.exitCode, 5) << c.label;
            EXPECT_EQ(outcome.err, std::string("vorn: ") + c.output + ": " + c.refusal + "\n")
                << c.label;
            EXPECT_EQ(entries(), inputs) << c.label << ": nothing written";
            continue;
        }
        ASSERT_EQ(outcome.exitCode, 0) << c.label << ": " << outcome.err;
        tool(std::string("convert ") + c.input + " -coalesce " + magickMirror[direction] +
             noHiddenColour + "ref.miff && convert " + c.output + " -coalesce" + noHiddenColour +
             "out.miff");
        EXPECT_EQ(pixelDifference("out.miff", "ref.miff"), "") << c.label;
    }
}

// vorn's options for a rectangle (left, top, width, height) mirrored one way, and ImageMagick's
// command for the same: only that area turns, every pixel outside it stays as it was.
struct RectCase {
    std::string options;
    std::string reference;
};

RectCase rectCase(const std::string& input, int direction, int x, int y, int width, int height) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string at = "+" + std::to_string(x) + "+" + std::to_string(y);
    return {std::string("--direction ") + directionWords[direction] + " --rect " +
                std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," +
                std::to_string(height),
            "convert " + input + " \\( +clone -crop " + size + at + " +repage " +
                magickMirror[direction] + " \\) -geometry " + at +
                " -compose copy -composite ref.miff"};
}

TEST_F(PixelTest, EveryDirectionTileAndRectangleOnOneFile) {
    tool(rgb + randomAlpha + " -depth 16 png64:in.png");
    const RectCase cases[] = {
        {"--direction horizontal", "convert in.png -flop ref.miff"},
        {"--direction vertical --tile 7x5", "convert in.png -flip ref.miff"},
        {"--direction both --tile 64x3", "convert in.png -rotate 180 ref.miff"},
        // In the middle, at each edge and in a corner of the 37x23 picture.
        rectCase("in.png", 3, 5, 3, 20, 11),
        rectCase("in.png", 1, 0, 0, 9, 23),
        rectCase("in.png", 2, 0, 4, 37, 7),
        rectCase("in.png", 1, 30, 16, 7, 7),
        rectCase("in.png", 2, 12, 0, 1, 23),
    };
    for (const auto& c : cases) {
        tool(c.reference);
        Outcome outcome = vorn(std::string("mirror ") + c.options + " in.png out.png");
        ASSERT_EQ(outcome.exitCode, 0) << c.options << ": " << outcome.err;
        EXPECT_EQ(pixelDifference("out.png", "ref.miff"), "") << c.options;
    }
}

// 2900x2000 16-bit RGB: 35 MB, an output image large enough for its pages to be backed ahead
// on several threads.
TEST_F(PixelTest, ALargePictureTurnsOnlyInsideItsRectangle) {
    tool("convert -seed 3 -size 2900x2000 xc: +noise Random -depth 16 -compress none in.tif");
    for (const RectCase& c :
         {rectCase("in.tif", 1, 700, 300, 1500, 1200), rectCase("in.tif", 3, 0, 0, 2900, 2000)}) {
        tool(c.reference);
        Outcome outcome = vorn("mirror " + c.options + " in.tif out.tif");
        ASSERT_EQ(outcome.exitCode, 0) << c.options << ": " << outcome.err;
        EXPECT_EQ(pixelDifference("out.tif", "ref.miff"), "") << c.options;
    }
}

TEST_F(PixelTest, LossyFormatsAreReencodedCloseToTheReference) {
    const struct {
        const char* label;
        std::string makeInput;
        const char* input;
        const char* output;
        const char* options;
    } cases[] = {
        {"JPEG to JPEG", "convert -size 64x48 gradient:red-navy -draw 'circle 10,10 4,4' in.jpg",
         "in.jpg", "out.jpg", ""},
        {"16-bit PNG to JPEG", "convert -size 64x48 gradient:red-navy -depth 16 png48:in.png",
         "in.png", "out.jpg", "--quality 95"},
        {"PNG to lossy WebP", "convert -size 64x48 gradient:green-white in.png", "in.png",
         "out.webp", "--quality 80"},
        {"PNG to HEIC", "convert -size 64x48 gradient:orange-teal -draw 'circle 8,8 3,3' in.png",
         "in.png", "out.heic", ""},
        {"JPEG to AVIF", "convert -size 64x48 gradient:red-navy -draw 'circle 10,10 4,4' in.jpg",
         "in.jpg", "out.avif", "--quality 70"},
    };
    for (const auto& c : cases) {
        tool(c.makeInput);
        tool(std::string("convert ") + c.input + " -flop ref.miff");
        Outcome outcome = vorn(std::string("mirror --direction horizontal ") + c.options + " " +
                               c.input + " " + c.output);
        ASSERT_EQ(outcome.exitCode, 0) << c.label << ": " << outcome.err;
        // A mirror the wrong way round would score far lower on these asymmetric pictures.
        // ImageMagick reads HEIF as YCbCr: each output is turned to RGB before the comparison.
        tool(std::string("convert ") + c.output + " -colorspace sRGB result.miff");
        std::string psnr = tool("compare -metric PSNR result.miff ref.miff null: 2>&1 || true");
        EXPECT_GT(std::stod(psnr), 30.0) << c.label << ": PSNR " << psnr;
    }
}

// A TIFF of more pages than libvips 8.14 reads in good time is read page by page, in any form
// it has; each page mirrored as ImageMagick mirrors it, the pages counted by tiffinfo.
TEST_F(PixelTest, ManyPageTiffInEveryForm) {
    tool(
        "for page in $(seq 300); do echo \"-seed $page -size 37x23 xc: +noise Random\"; "
        "done > pages.txt && convert $(cat pages.txt) -depth 8 -compress none plain.tif");
    const struct {
        const char* label;
        const char* makeInput;
    } cases[] = {
        {"300 pages in strips, LZW with a predictor", "tiffcp -c lzw:2 plain.tif in.tif"},
        {"300 pages in tiles", "tiffcp -t -w 16 -l 16 -c zip plain.tif in.tif"},
        {"300 pages in planes, BigTIFF", "tiffcp -8 -p separate plain.tif in.tif"},
    };
    int direction = 1;
    for (const auto& c : cases) {
        tool(c.makeInput);
        tool(std::string("convert in.tif ") + magickMirror[direction] + " -depth 16 ref.miff");
        Outcome outcome = vorn(std::string("mirror --direction ") + directionWords[direction] +
                               " in.tif out.tif");
        ASSERT_EQ(outcome.exitCode, 0) << c.label << ": " << outcome.err;
        EXPECT_EQ(tool("tiffinfo out.tif 2>/dev/null | grep -c 'TIFF Directory'"), "300\n")
            << c.label;
        EXPECT_EQ(pixelDifference("out.tif", "ref.miff"), "") << c.label;
        direction = direction % 3 + 1;
    }
    // Pages in compressions of their own, joined by tiffcp, which libvips 8.14 will not read
    // together: every page mirrored, none of them lossily.
    tool(
        "tiffcp -c lzw plain.tif,0 a.tif && tiffcp -c zip plain.tif,1 b.tif && tiffcp -c packbits "
        "plain.tif,2 c.tif && tiffcp a.tif b.tif c.tif in.tif && convert in.tif -flop -depth 16 "
        "ref.miff");
    ASSERT_EQ(vorn("mirror -d h in.tif out.tif").exitCode, 0);
    EXPECT_EQ(tool("tiffinfo out.tif 2>/dev/null | grep -c 'TIFF Directory'"), "3\n");
    EXPECT_EQ(pixelDifference("out.tif", "ref.miff"), "") << "three compressions";

    tool("convert plain.tif[0-298] -size 38x23 xc:red -compress none in.tif");
    Outcome outcome = vorn("mirror --direction both in.tif out.tif");
    EXPECT_EQ(outcome.exitCode, 5);
    EXPECT_NE(outcome.err.find("has 300 pages that are not all the same size"), std::string::npos)
        << outcome.err;
}

// What vorn writes as PFM reads back as the very samples it was written from, 8-bit or 16-bit:
// mirrored twice, the picture is the original again, as ImageMagick reads both.
TEST_F(PixelTest, PfmWrittenReadsBackAsItsSamples) {
    const struct {
        const char* label;
        std::string makeInput;
        const char* layout;
    } cases[] = {
        {"8-bit gray", gray + " -depth 8 in.png", "gray 8"},
        {"16-bit RGB", rgb + " -depth 16 png48:in.png", "srgb 16"},
    };
    for (const auto& c : cases) {
        tool(c.makeInput);
        ASSERT_EQ(vorn("mirror -d b in.png out.pfm").exitCode, 0) << c.label;
        Outcome outcome = vorn("mirror -d b out.pfm back.png");
        ASSERT_EQ(outcome.exitCode, 0) << c.label << ": " << outcome.err;
        EXPECT_EQ(pixelDifference("back.png", "in.png"), "") << c.label;
        EXPECT_EQ(identify("%[channels] %z", "back.png"), c.layout) << c.label;
    }
}

// A lossy input stays lossy in its own format, as the stored bytes say it was, and a lossless one
// stays lossless: told by each format's own tool (jxlinfo, opj_dump), not by vorn's reading. The
// pixels are compared through djxl and ImageMagick.
TEST_F(PixelTest, LossyJpegXlAndJpeg2000StayLossy) {
    tool(
        "convert -size 96x64 gradient:orange-navy -seed 3 -attenuate 0.2 +noise Gaussian "
        "-depth 8 in.ppm");
    const struct {
        const char* label;
        const char* makeInput;
        const char* output;
        const char* describe;  // prints what the output's own tool says of its storage
        const char* says;
        const char* asPng;  // writes in.png and out.png from the input and the output
    } cases[] = {
        {"lossy JPEG XL", "cjxl -q 80 in.ppm in.jxl", "out.jxl", "jxlinfo out.jxl", ", lossy,",
         "djxl in.jxl in.png && djxl out.jxl out.png"},
        {"lossless JPEG XL", "cjxl -d 0 in.ppm in.jxl", "out.jxl", "jxlinfo out.jxl",
         "(possibly) lossless", "djxl in.jxl in.png && djxl out.jxl out.png"},
        {"lossy JPEG 2000", "opj_compress -I -r 20 -i in.ppm -o in.jp2", "out.jp2",
         "opj_dump -i out.jp2 | grep -m1 qntsty", "qntsty=2",
         "convert in.jp2 in.png && convert out.jp2 out.png"},
        {"lossless JPEG 2000", "opj_compress -i in.ppm -o in.jp2", "out.jp2",
         "opj_dump -i out.jp2 | grep -m1 qntsty", "qntsty=0",
         "convert in.jp2 in.png && convert out.jp2 out.png"},
    };
    for (const auto& c : cases) {
        tool(c.makeInput);
        std::string input = std::string("in") + (c.output + 3);
        Outcome outcome = vorn("mirror --direction horizontal " + input + " " + c.output);
        ASSERT_EQ(outcome.exitCode, 0) << c.label << ": " << outcome.err;
        EXPECT_NE(tool(c.describe).find(c.says), std::string::npos) << c.label;
        tool(std::string(c.asPng) + " >/dev/null && convert in.png -flop ref.miff");
        std::string psnr = tool("compare -metric PSNR out.png ref.miff null: 2>&1 || true");
        EXPECT_TRUE(psnr == "inf" || std::stod(psnr) > 30.0) << c.label << ": PSNR " << psnr;
    }
}

// A lossy input is written lossy at a quality near its own, not at one that keeps noise it
// no longer has: the mirror of a JPEG 2000 stored at a twentieth of its samples' size stays
// within a few times that size, and as close to the original picture as the input was.
TEST_F(PixelTest, ALossyJpeg2000ComesOutNearItsOwnSize) {
    tool(
        "convert -seed 9 -size 600x400 plasma:fractal -depth 8 picture.ppm && "
        "opj_compress -I -r 20 -i picture.ppm -o in.jp2 >/dev/null && "
        "convert picture.ppm -flop mirrored.ppm");
    Outcome outcome = vorn("mirror --direction horizontal in.jp2 out.jp2");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    double input = double(readFile(path("in.jp2")).size());
    double output = double(readFile(path("out.jp2")).size());
    EXPECT_LT(output, 3 * input) << "bytes: " << input << " in, " << output << " out";
    double before = std::stod(tool("compare -metric PSNR picture.ppm in.jp2 null: 2>&1 || true"));
    double after = std::stod(tool("compare -metric PSNR mirrored.ppm out.jp2 null: 2>&1 || true"));
    EXPECT_GT(after, before - 0.5) << "decibels from the original: " << before << ", " << after;
}

}  // namespace
