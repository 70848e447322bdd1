// What vorn mirror keeps besides the pixels, read back with exiftool and ImageMagick: ICC
// profile, resolution, EXIF and XMP with the orientation made upright, text, pages, a TIFF's
// compression and the stored bit depth.
#include <cmath>
#include <string>

#include "testing/TestFiles.h"

namespace {

const char iccProfile[] = "/usr/share/color/icc/ghostscript/srgb.icc";
const std::string noise = "convert -seed 5 -size 40x30 xc: +noise Random";

class MetadataTest : public ScratchDirectory {
protected:
    void mirror(const std::string& arguments) {
        Outcome outcome = vorn("mirror " + arguments);
        ASSERT_EQ(outcome.exitCode, 0) << arguments << ": " << outcome.err;
        EXPECT_EQ(outcome.err, "") << arguments;
    }
    double psnr(const std::string& name, const std::string& reference) {
        return std::stod(
            tool("compare -metric PSNR " + name + " " + reference + " null: 2>&1 || true"));
    }
    // A PNG's text chunks as pngcheck lists them, in file order: type, length, keyword, and what it
    // says of the text (all of a tEXt's, an iTXt's language tag). The XMP packet is left out: vorn
    // writes it upright, as XMP.
    std::string pngTextChunks(const std::string& file) {
        std::string listing = tool("pngcheck -vt '" + file + "'"), texts;
        bool inText = false;
        size_t at = 0;
        for (size_t end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1) {
            std::string line = listing.substr(at, end - at);
            if (line.compare(0, 8, "  chunk ") == 0) {
                std::string type = line.substr(8, 4);
                inText = (type == "tEXt" || type == "zTXt" || type == "iTXt") &&
                         line.find("keyword: XML:com.adobe.xmp") == std::string::npos;
                line = type + line.substr(line.find(','));  // without the offset
            } else if (line.compare(0, 4, "    ") != 0) {
                inText = false;
            }
            texts += inText ? line + "\n" : "";
        }
        return texts;
    }
};

TEST_F(MetadataTest, IccProfileAndResolutionAreKeptInEveryFormatThatHoldsThem) {
    tool(noise + " -profile " + iccProfile +
         " -density 300 -units PixelsPerInch -depth 8 png24:in.png");
    tool(noise + " -profile " + iccProfile + " -density 300 -units PixelsPerInch in.tif");
    const struct {
        const char* input;
        const char* output;
        bool inches;  // checked in inches, as exiftool's XResolution
    } cases[] = {
        {"in.png", "out.png", false},  // PNG stores pixels per metre: checked below
        {"in.png", "out.jpg", true},  {"in.png", "out.webp", false},
        {"in.tif", "out.tif", true},  {"in.tif", "out.jpg", true},
    };
    std::string profile = readFile(iccProfile);
    for (const auto& c : cases) {
        mirror(std::string("--direction vertical ") + c.input + " " + c.output);
        EXPECT_EQ(tool(std::string("exiftool -b -ICC_Profile ") + c.output), profile)
            << c.input << " to " << c.output;
        if (c.inches) {
            EXPECT_EQ(exif("ResolutionUnit", c.output), "2") << c.output;
            // libvips holds resolution in pixels per millimetre, rounded
            EXPECT_NEAR(std::stod(exif("XResolution", c.output)), 300, 0.01) << c.output;
        }
    }
    EXPECT_EQ(exif("PixelsPerUnitX", "out.png"), "11811");  // 300 per inch
}

// The output states the resolution the input states, and none where it states none: no pHYs in
// a PNG, and in EXIF and TIFF the unit "none" at 1:1 (the pixels' shape only), never 72 or
// 25.4 dpi of libvips's own; a resolution held only in EXIF (WebP) is read there, and where a
// JPEG's JFIF header and its EXIF disagree, the header's wins.
TEST_F(MetadataTest, ResolutionIsKeptAsTheInputStatesIt) {
    tool(noise + " -density 1 -units Undefined -quality 95 jfif.jpg");  // JFIF units 0, 1:1
    tool(noise + " png24:bare.png");
    tool(noise + " -strip -compress none bare.tif");
    tool(noise + " -colors 16 bare.gif && " + noise + " -colorspace gray bare.pgm");
    tool("convert -size 40x30 xc:red -fill blue -draw 'circle 9,9 4,4' png8:palette.png");
    tool(noise +
         " -strip -define webp:lossless=true exif.webp && exiftool -q -overwrite_original "
         "-XResolution=300 -YResolution=300 -ResolutionUnit=inches exif.webp");
    tool(noise + " -density 300 -units PixelsPerInch -quality 95 dpi.jpg");
    tool("convert -size 8x8 xc:red xc:blue -strip -compress none pages.tif");
    tool(
        "cp dpi.jpg disagree.jpg && exiftool -q -overwrite_original -EXIF:XResolution=1 "
        "-EXIF:YResolution=1 -EXIF:ResolutionUnit=None -JFIF:XResolution=300 "
        "-JFIF:YResolution=300 -JFIF:ResolutionUnit=inches disagree.jpg");
    const struct {
        const char* input;
        const char* output;
        int dpi;  // 0: none stated
        const char* options = "";
    } cases[] = {
        {"jfif.jpg", "out.jpg", 0, "--reencode"},
        {"jfif.jpg", "out.png", 0},
        {"jfif.jpg", "out.tif", 0},
        {"jfif.jpg", "out.webp", 0},
        {"jfif.jpg", "out.heic", 0},
        {"bare.png", "out.png", 0},
        {"bare.png", "out.jpg", 0},
        {"bare.png", "out.tif", 0},
        {"bare.tif", "out.tif", 0},
        {"bare.tif", "out.png", 0},
        {"bare.gif", "out.png", 0},
        {"bare.gif", "out.tif", 0},
        {"bare.pgm", "out.png", 0},
        {"palette.png", "out.png", 0},
        {"exif.webp", "out.png", 300},
        {"exif.webp", "out.jpg", 300},
        {"exif.webp", "out.tif", 300},
        {"dpi.jpg", "out.png", 300},
        {"dpi.jpg", "out.webp", 300},
        {"disagree.jpg", "out.png", 300},
        {"disagree.jpg", "out.tif", 300},
        {"disagree.jpg", "out.jpg", 300, "--reencode"},
        {"disagree.jpg", "out.webp", 300},
    };
    for (const auto& c : cases) {
        tool("rm -f out.*");
        mirror(std::string("--direction horizontal ") + c.options + " " + c.input + " " + c.output);
        std::string label = std::string(c.input) + " to " + c.output;
        if (std::string(c.output) == "out.png") {
            EXPECT_EQ(exif("PNG:PixelsPerUnitX", c.output),
                      c.dpi == 0 ? "" : std::to_string(std::lround(c.dpi / 0.0254)))
                << label;
            continue;
        }
        std::string unit = exif("ResolutionUnit", c.output);
        if (c.dpi == 0) {
            EXPECT_TRUE(unit == "" || unit == "1") << label << ": unit " << unit;
            EXPECT_EQ(exif("XResolution", c.output), unit == "" ? "" : "1") << label;
            EXPECT_EQ(exif("YResolution", c.output), unit == "" ? "" : "1") << label;
        } else {
            EXPECT_EQ(unit, "2") << label;
            EXPECT_NEAR(std::stod("0" + exif("XResolution", c.output)), c.dpi, 0.01) << label;
        }
    }
    // A JPEG mirrored losslessly keeps its JFIF header as it is: units 0, 1:1.
    mirror("--direction horizontal jfif.jpg out.jpg");
    for (const char* field : {"ResolutionUnit", "XResolution", "YResolution"}) {
        EXPECT_EQ(exif(field, "out.jpg"), exif(field, "jfif.jpg")) << field;
    }
    // Every page of a TIFF, as libtiff reads them.
    mirror("--direction vertical pages.tif out.tif");
    EXPECT_EQ(tool("tiffinfo out.tif | grep -c 'Resolution: 1, 1 (unitless)'"), "2\n");
}

// A resolution in no unit states the pixels' shape: kept as the input states it, its two
// numbers in no unit (pHYs unit 0, TIFF and EXIF ResolutionUnit 1), read by pngcheck, tiffinfo
// and exiftool; none invented. The JPEG carries EXIF, so its PNG goes through libvips's writer,
// the small PNG's through vorn's own.
TEST_F(MetadataTest, PixelShapeIsKeptInNoUnit) {
    tool(noise +
         " png24:shape.png && exiftool -q -overwrite_original -PNG:PixelsPerUnitX=2 "
         "-PNG:PixelsPerUnitY=1 -PNG:PixelUnits=Unknown shape.png");
    tool(noise +
         " -quality 95 shape.jpg && exiftool -q -overwrite_original -Artist=Someone "
         "-JFIF:XResolution=2 -JFIF:YResolution=1 -JFIF:ResolutionUnit=None shape.jpg");
    tool(noise +
         " -strip -compress none shape.tif && tiffset -s 296 1 shape.tif && tiffset -s "
         "282 2 shape.tif && tiffset -s 283 1 shape.tif");
    const struct {
        const char* input;
        const char* output;
        const char* options = "";
    } cases[] = {
        {"shape.png", "out.png"},
        {"shape.png", "out.tif"},
        {"shape.png", "out.jpg"},
        {"shape.jpg", "out.png"},
        {"shape.jpg", "out.tif"},
        {"shape.jpg", "out.webp"},
        {"shape.jpg", "out.jpg", "--reencode"},
        {"shape.tif", "out.tif"},
        {"shape.tif", "out.png"},
        {"shape.tif", "out.webp"},
    };
    for (const auto& c : cases) {
        tool("rm -f out.*");
        mirror(std::string("--direction horizontal ") + c.options + " " + c.input + " " + c.output);
        std::string label = std::string(c.input) + " to " + c.output;
        std::string output = c.output;
        if (output == "out.png") {
            EXPECT_EQ(tool("pngcheck -v out.png | grep -o 'pHYs.*' | cut -d: -f2-"),
                      " 2x1 pixels/unit (2:1)\n")
                << label;
        } else if (output == "out.tif") {
            EXPECT_EQ(tool("tiffinfo out.tif | grep Resolution"), "  Resolution: 2, 1 (unitless)\n")
                << label;
        } else {
            EXPECT_EQ(exif("EXIF:ResolutionUnit", c.output) + " " +
                          exif("EXIF:XResolution", c.output) + " " +
                          exif("EXIF:YResolution", c.output),
                      "1 2 1")
                << label;
        }
    }
    // Mirrored losslessly, the JFIF header stays as it is: units 0 at 2:1.
    mirror("--direction horizontal shape.jpg out.jpg");
    EXPECT_EQ(exif("JFIF:ResolutionUnit", "out.jpg") + " " + exif("JFIF:XResolution", "out.jpg") +
                  " " + exif("JFIF:YResolution", "out.jpg"),
              "0 2 1");
}

TEST_F(MetadataTest, CameraOrientationIsAppliedAndEveryCopyOfItMadeUpright) {
    tool(
        "convert -size 48x32 gradient:red-navy -fill white -draw 'rectangle 2,2 12,8' "
        "-quality 95 cam.jpg && exiftool -q -overwrite_original -Orientation#=6 "
        "-XMP-tiff:Orientation#=6 -Artist='A. Photographer' -XMP-dc:Title=Harbour cam.jpg");
    tool("convert cam.jpg -auto-orient -flop ref.miff");
    const struct {
        const char* output;
        bool keepsExif;  // libvips writes no EXIF block into TIFF
    } cases[] = {{"out.jpg", true}, {"out.png", true}, {"out.webp", true}, {"out.tif", false}};
    for (const auto& c : cases) {
        mirror(std::string("--direction horizontal cam.jpg ") + c.output);
        EXPECT_EQ(identify("%wx%h", c.output), "32x48") << c.output << " is upright";
        EXPECT_GT(psnr(c.output, "ref.miff"), 30) << c.output << ": left-right as a viewer shows";
        EXPECT_EQ(exif("IFD0:Orientation", c.output), "1") << c.output;
        EXPECT_EQ(exif("XMP-tiff:Orientation", c.output), "1") << c.output;
        EXPECT_EQ(exif("XMP-dc:Title", c.output), "Harbour") << c.output;
        EXPECT_EQ(exif("Artist", c.output), c.keepsExif ? "A. Photographer" : "") << c.output;
    }
}

// The EXIF block describes the picture written, as exiftran's does: its thumbnail (IFD1's JPEG,
// as exiftool extracts it) shows the picture mirrored and turned upright, compared by ImageMagick
// with the output picture shrunk to the thumbnail's size; its pixel dimensions are the output's
// as ImageMagick reads them. A thumbnail whose partial MCUs a flip reverses is trimmed, as
// jpegtran -trim does; one that cannot show the output (only a rectangle mirrored) is dropped.
TEST_F(MetadataTest, ExifThumbnailAndDimensionsDescribeThePictureWritten) {
    tool(
        "convert -size 640x480 gradient:red-navy -fill white -draw 'rectangle 20,20 200,120' "
        "-quality 90 base.jpg");
    const struct {
        const char* label;
        int orientation;
        const char* thumbnailSize;  // as the input's thumbnail is made
        const char* arguments;
        const char* thumbnailShown;  // the output's thumbnail as a crop of the mirror shrunk; ""
                                     // for none
    } cases[] = {
        {"left-right, lossless", 1, "160x120", "-d h in.jpg out.jpg", "160x120+0+0"},
        {"a quarter turn, lossless", 6, "160x128", "-d h in.jpg out.jpg", "128x160+0+0"},
        {"transverse, lossless", 7, "160x128", "-d v in.jpg out.jpg", "128x160+0+0"},
        {"a quarter turn, re-encoded", 8, "160x128", "-d b --reencode in.jpg out.jpg",
         "128x160+0+0"},
        {"a half turn into PNG", 3, "160x128", "-d h in.jpg out.png", "160x128+0+0"},
        {"a quarter turn into WebP", 6, "160x128", "-d v in.jpg out.webp", "128x160+0+0"},
        {"a partial MCU column trimmed", 1, "150x100", "-d h in.jpg out.jpg", "144x100+6+0"},
        {"a partial MCU row trimmed", 1, "160x120", "-d v in.jpg out.jpg", "160x112+0+8"},
        {"a rectangle mirrored", 1, "160x120", "-d h --rect 0,0,320,240 in.jpg out.jpg", ""},
    };
    for (const auto& c : cases) {
        tool(std::string("convert base.jpg -resize ") + c.thumbnailSize +
             "! -sampling-factor 2x2 -quality 75 thumb.jpg && cp base.jpg in.jpg && exiftool -q "
             "-overwrite_original '-ThumbnailImage<=thumb.jpg' -ExifImageWidth=640 "
             "-ExifImageHeight=480 -Orientation#=" +
             std::to_string(c.orientation) + " in.jpg");
        mirror(c.arguments);
        std::string output =
            std::string(c.arguments).substr(std::string(c.arguments).rfind(' ') + 1);
        EXPECT_EQ(exif("ExifImageWidth", output) + "x" + exif("ExifImageHeight", output),
                  identify("%wx%h", output))
            << c.label;
        tool("exiftool -b -ThumbnailImage " + output + " > shown.jpg");
        if (*c.thumbnailShown == '\0') {
            EXPECT_EQ(readFile(path("shown.jpg")), "") << c.label;
            continue;
        }
        std::string shown = c.thumbnailShown;
        std::string size = shown.substr(0, shown.find('+'));
        EXPECT_EQ(identify("%wx%h", "shown.jpg"), size) << c.label;
        std::string whole = c.thumbnailSize;  // the thumbnail's whole size, upright
        if (c.orientation >= 5) {
            whole = whole.substr(whole.find('x') + 1) + "x" + whole.substr(0, whole.find('x'));
        }
        tool("convert " + output + " -resize " + whole + "! -crop " + shown + " +repage ref.miff");
        EXPECT_GT(psnr("shown.jpg", "ref.miff"), 30) << c.label;
    }
}

// A thumbnail whose Huffman tables were optimised for it (as ImageMagick writes them) comes out
// of the lossless move larger, with the standard tables; where it does not fit its old room it
// is written past the block's end, not dropped.
// A thumbnail whose Huffman tables were its own comes out larger when moved: it goes past the
// block's end, or where that would take the block past 64 KB, grows in its own place at the end.
TEST_F(MetadataTest, AThumbnailThatGrowsWhenMovedIsKeptWhereTheBlockHoldsIt) {
    const struct {
        const char* label;
        const char* thumbnail;
        const char* size;
    } cases[] = {
        {"past the block's end",
         "convert -size 160x120 gradient:red-navy -sampling-factor 1x1 -quality 90 thumb.jpg",
         "160x120"},
        {"in its own place, the block's last 30 of 64 KB",
         "convert -seed 1 -size 160x160 xc: +noise Random -sampling-factor 2x2 -quality 97 "
         "thumb.jpg",
         "160x160"},
    };
    tool("convert -size 640x480 gradient:red-navy -quality 90 base.jpg");
    for (const auto& c : cases) {
        tool(std::string(c.thumbnail) +
             " && cp base.jpg in.jpg && exiftool -q -overwrite_original "
             "'-ThumbnailImage<=thumb.jpg' in.jpg && convert thumb.jpg -flop ref.miff");
        mirror("-d h in.jpg out.jpg");
        tool("exiftool -b -ThumbnailImage out.jpg > shown.jpg");
        EXPECT_GT(readFile(path("shown.jpg")).size(), readFile(path("thumb.jpg")).size())
            << c.label << ": the move grew it";
        EXPECT_EQ(identify("%wx%h", "shown.jpg"), c.size) << c.label;
        EXPECT_GT(psnr("shown.jpg", "ref.miff"), 40) << c.label;
        EXPECT_EQ(tool("exiftool -s3 -validate out.jpg"), "OK\n") << c.label;
    }
}
TEST_F(MetadataTest, EveryTiffOrientationTurnsUprightBeforeTheMirror) {
    tool(noise + " -depth 8 -compress none plain.tif");
    for (int orientation = 2; orientation <= 8; ++orientation) {
        int direction = orientation % 3 + 1;
        tool("cp plain.tif in.tif && tiffset -s 274 " + std::to_string(orientation) + " in.tif");
        tool(std::string("convert in.tif -auto-orient ") + magickMirror[direction] + " ref.miff");
        mirror(std::string("--direction ") + directionWords[direction] + " in.tif out.tif");
        EXPECT_EQ(pixelDifference("out.tif", "ref.miff"), "") << "orientation " << orientation;
        EXPECT_EQ(exif("Orientation", "out.tif"), "1") << "orientation " << orientation;
    }
}

TEST_F(MetadataTest, RectangleLiesOnTheUprightPicture) {
    // Stored 40x30, shown 30x40: the rectangle is where the user sees it.
    tool(noise + " -depth 8 -compress none in.tif && tiffset -s 274 6 in.tif");
    tool(
        "convert in.tif -auto-orient \\( +clone -crop 20x30+5+8 -flip \\) -geometry +5+8 "
        "-compose copy -composite ref.miff");
    mirror("--direction vertical --rect 5,8,20,30 in.tif out.tif");
    EXPECT_EQ(pixelDifference("out.tif", "ref.miff"), "");
    Outcome outside = vorn("mirror --direction vertical --rect 0,0,40,30 in.tif out.tif");
    EXPECT_EQ(outside.exitCode, 2);
    EXPECT_EQ(outside.err, "vorn: --rect: reaches outside in.tif, which is 30x40\n");
}

TEST_F(MetadataTest, TextChunksStayInPng) {
    tool(noise +
         " -set comment 'a comment' png24:in.png && exiftool -q -overwrite_original "
         "-PNG:Title='A title' in.png");
    mirror("--direction both in.png out.png");
    EXPECT_EQ(exif("PNG:Title", "out.png"), "A title");
    EXPECT_EQ(exif("PNG:Comment", "out.png"), "a comment");
}

// Every tEXt, zTXt and iTXt chunk, wherever the input holds it (ImageMagick writes a comment
// after the image data), comes out as it was stored, before the image data where every reader
// looks; and the XMP packet stays one.
TEST_F(MetadataTest, EveryPngTextChunkIsKeptAsStored) {
    const std::string comment = noise + " -set comment 'a comment'";
    const struct {
        const char* label;
        std::string makeInput;
    } cases[] = {
        {"text after the image data", comment + " png24:in.png"},
        {"tEXt, zTXt and an iTXt with a language tag",
         comment +
             " png24:in.png && exiftool -q -q -z -overwrite_original '-PNG:Title-de=Übersicht' "
             "\"-PNG:Description=$(printf 'a long text %.0s' $(seq 60))\" in.png"},
        {"a palette PNG's text after its image data",
         "convert -size 40x30 xc:red -fill blue -draw 'circle 9,9 4,4' -set comment 'a comment' "
         "png8:in.png"},
        {"text beside an XMP packet",
         comment + " png24:in.png && exiftool -q -overwrite_original -XMP-dc:Title=Harbour in.png"},
    };
    for (const auto& c : cases) {
        tool(c.makeInput);
        std::string texts = pngTextChunks("in.png");
        ASSERT_NE(texts.find("keyword: comment"), std::string::npos) << c.label << ": " << texts;
        mirror("--direction both in.png out.png");
        EXPECT_EQ(pngTextChunks("out.png"), texts) << c.label;
        EXPECT_EQ(exif("PNG:Comment", "out.png"), "a comment") << c.label;
        EXPECT_EQ(exif("Warning", "out.png"), "") << c.label << ": no text after the image data";
        EXPECT_EQ(shell("pngcheck -q out.png").exitCode, 0) << c.label << ": a valid PNG";
        EXPECT_EQ(tool("pngcheck -v out.png | grep -c 'keyword: XML:com.adobe.xmp' || true"),
                  tool("pngcheck -v in.png | grep -c 'keyword: XML:com.adobe.xmp' || true"))
            << c.label;
    }
    EXPECT_EQ(exif("XMP-dc:Title", "out.png"), "Harbour");
}

TEST_F(MetadataTest, EveryPageIsMirroredOnItsOwnInPageOrder) {
    tool(
        "convert -seed 1 -size 20x10 xc: +noise Random -depth 8 one.tif && convert -seed 2 "
        "-size 20x10 xc: +noise Random -depth 8 two.tif && tiffcp one.tif two.tif pages.tif");
    tool("convert pages.tif -flop ref.tif");
    mirror("--direction horizontal pages.tif out.tif");
    EXPECT_EQ(tool("identify out.tif | wc -l"), "2\n");
    EXPECT_EQ(pixelDifference("out.tif", "ref.tif"), "") << "both pages, in order";
    mirror("--direction horizontal pages.tif out.gif");
    EXPECT_EQ(tool("identify out.gif | wc -l"), "2\n");

    tool("convert -size 5x5 xc:red small.tif && tiffcp one.tif small.tif mixed.tif");
    tool("convert one.tif -depth 16 deep.tif && tiffcp one.tif deep.tif depths.tif");
    const struct {
        const char* input;
        const char* differ;
    } mixed[] = {{"mixed.tif", "size"}, {"depths.tif", "bit depth"}};
    for (const auto& c : mixed) {
        Outcome outcome = vorn(std::string("mirror --direction both ") + c.input + " out2.tif");
        EXPECT_EQ(outcome.exitCode, 5) << c.input;
        EXPECT_EQ(outcome.err, std::string("vorn: ") + c.input +
                                   ": has 2 pages that are not all the same " + c.differ +
                                   "; vorn mirrors files whose pages all have one " + c.differ +
                                   "\n");
    }
}

TEST_F(MetadataTest, TiffKeepsItsCompressionWithThePredictorUnlessToldOtherwise) {
    tool(noise +
         " -depth 8 -compress none plain.tif && tiffcp -c lzw:2 plain.tif lzw.tif && "
         "tiffcp -c zip:2 plain.tif zip.tif && tiffcp -c lzw plain.tif bare-lzw.tif && " +
         noise + " -depth 8 png24:in.png");
    // Gray of 1, 2 and 4 bits, which libvips 8.14 writes compressed as empty strips.
    tool(noise +
         " -colorspace gray -depth 4 -compress zip gray4-zip.tif && convert -size 40x30 "
         "gradient: -depth 2 -define png:bit-depth=2 -define png:color-type=0 gray2.png && "
         "convert -size 40x30 pattern:checkerboard -monochrome -compress group4 fax.tif");
    const struct {
        const char* input;
        const char* options;
        const char* compressionAndPredictor;  // exiftool's numbers: 1 none, 5 LZW, 8 Deflate
    } cases[] = {
        {"plain.tif", "", "1 "},
        {"lzw.tif", "", "5 2"},
        {"bare-lzw.tif", "", "5 2"},  // the predictor makes it smaller, so it is always used
        {"zip.tif", "", "8 2"},
        {"in.png", "", "1 "},
        {"in.png", "--compression lzw", "5 2"},
        {"lzw.tif", "--compression none", "1 "},
        {"plain.tif", "--compression deflate", "8 2"},
        {"gray4-zip.tif", "", "8 2"},
        {"gray2.png", "--compression zstd", "50000 2"},
        {"fax.tif", "--compression lzw", "5 2"},
    };
    for (const auto& c : cases) {
        mirror(std::string("--direction vertical ") + c.options + " " + c.input + " out.tif");
        EXPECT_EQ(exif("Compression", "out.tif") + " " + exif("Predictor", "out.tif"),
                  c.compressionAndPredictor)
            << c.input << " " << c.options;
        tool(std::string("convert ") + c.input + " -flip ref.miff");
        EXPECT_EQ(pixelDifference("out.tif", "ref.miff"), "") << c.input << " " << c.options;
    }
}

// A JPEG-compressed TIFF keeps its compression at its own quality, which its JPEGTables tag
// tells, or at --quality: the output's luminance table is libjpeg's for that quality, as cjpeg
// writes it.
TEST_F(MetadataTest, JpegCompressedTiffIsWrittenAtItsOwnQuality) {
    tool(
        "convert -size 40x32 gradient:red-navy -fill white -draw 'rectangle 2,2 12,8' -alpha off "
        "-depth 8 -compress jpeg -quality 60 q60.tif && convert q60.tif -flip ref.miff");
    const std::string luminanceTable =
        "od -An -v -tx1 | tr -d ' \\n' | grep -o 'ffdb004300.\\{128\\}' | head -1";
    const struct {
        const char* options;
        int quality;
    } cases[] = {{"", 60}, {"--quality 50", 50}, {"--quality 85", 85}};
    for (const auto& c : cases) {
        mirror(std::string("--direction vertical ") + c.options + " q60.tif out.tif");
        EXPECT_EQ(exif("Compression", "out.tif"), "7") << c.options;
        std::string quality = std::to_string(c.quality);
        EXPECT_EQ(tool("exiftool -b -JPEGTables out.tif | " + luminanceTable),
                  tool(noise + " ppm:- | cjpeg -quality " + quality + " | " + luminanceTable))
            << c.options;
        EXPECT_GT(psnr("out.tif", "ref.miff"), 25) << c.options << ": top-bottom";
    }
}

TEST_F(MetadataTest, StoredBitDepthIsKeptDownToOneBit) {
    tool(
        "convert -size 16x6 gradient: -depth 4 -define png:bit-depth=4 -define "
        "png:color-type=0 gray4.png && convert -size 16x6 gradient: -depth 2 -define "
        "png:bit-depth=2 -define png:color-type=0 gray2.png && convert -size 16x6 "
        "pattern:checkerboard -monochrome -compress group4 fax.tif && convert -size 16x6 "
        "gradient: -depth 16 -define png:bit-depth=16 gray16.png");
    const struct {
        const char* input;
        const char* output;
        const char* tag;
        const char* depth;
    } cases[] = {
        {"gray4.png", "out.png", "PNG:BitDepth", "4"},
        {"gray2.png", "out.png", "PNG:BitDepth", "2"},
        {"fax.tif", "out.png", "PNG:BitDepth", "1"},
        {"fax.tif", "out.tif", "BitsPerSample", "1"},
        {"gray16.png", "out.tif", "BitsPerSample", "16"},
        {"gray4.png", "out.tif", "BitsPerSample", "4"},
    };
    for (const auto& c : cases) {
        mirror(std::string("--direction both ") + c.input + " " + c.output);
        EXPECT_EQ(exif(c.tag, c.output), c.depth) << c.input << " to " << c.output;
        tool(std::string("convert ") + c.input + " -rotate 180 ref.miff");
        EXPECT_EQ(pixelDifference(c.output, "ref.miff"), "") << c.input << " to " << c.output;
    }
    EXPECT_EQ(exif("Compression", "out.tif"), "1") << "a PNG input gives no compression";
    mirror("--direction both fax.tif fax-out.tif");
    EXPECT_EQ(exif("Compression", "fax-out.tif"), "4") << "CCITT group 4 kept";
}

// libvips 8.14 writes a PNG's EXIF block twice and its UTF-8 text as Latin-1, a WebP's EXIF
// chunk with a JPEG's header, a JPEG's IPTC block into TIFF as it stands, and a TIFF's IPTC tag
// a quarter long: each must come out whole and valid, or not at all.
TEST_F(MetadataTest, MetadataIsWrittenWholeAndValid) {
    tool(noise +
         " -quality 90 cam.jpg && exiftool -q -overwrite_original -Artist=Someone "
         "-IPTC:Keywords=harbour -IPTC:City=Bergen cam.jpg");
    tool(noise +
         " -compress none scan.tif && exiftool -q -overwrite_original -IPTC:Keywords=quay "
         "-IPTC:City=Trondheim scan.tif");
    tool(noise + " png24:text.png && exiftool -q -overwrite_original '-PNG:Title=Zürich' text.png");
    const struct {
        const char* input;
        const char* output;
        const char* tag;
        const char* value;
        const char* options = "";  // --reencode: the filter's JPEG writer, not a lossless move
    } cases[] = {
        {"cam.jpg", "out.png", "Artist", "Someone"},
        {"cam.jpg", "out.webp", "Artist", "Someone"},
        {"cam.jpg", "out.tif", "IPTC:City", "Bergen"},
        {"cam.jpg", "out.jpg", "IPTC:City", "Bergen", "--reencode "},
        {"scan.tif", "out.tif", "IPTC:City", "Trondheim"},
        {"scan.tif", "out.jpg", "IPTC:Keywords", "quay"},
        {"text.png", "out.png", "PNG:Title", "Zürich"},
    };
    for (const auto& c : cases) {
        mirror(std::string("--direction both ") + c.options + c.input + " " + c.output);
        EXPECT_EQ(exif(c.tag, c.output), c.value) << c.input << " to " << c.output;
        EXPECT_EQ(exif("Warning", c.output), "") << c.input << " to " << c.output;
        if (std::string(c.output) == "out.png") {
            EXPECT_EQ(shell("pngcheck -q out.png").exitCode, 0) << c.input << ": a valid PNG";
        }
    }
    EXPECT_EQ(tool("pngcheck -v out.png | grep -c 'chunk iTXt' || true"), "1\n");
    mirror("--direction both cam.jpg once.png");
    EXPECT_EQ(tool("pngcheck -v once.png | grep -c 'chunk eXIf' || true"), "1\n");
}

}  // namespace
