// libjpeg's coefficient API as the lossless path reads through it, on a file that ImageMagick
// wrote and a patch made hostile: a frame whose component names a quantisation table that
// does not exist, which libjpeg itself checks only once a scan starts; and files read a row of
// blocks at a time, against libjpeg's own reading of them whole.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// clang-format off: jpeglib.h needs FILE declared first
#include <jpeglib.h>
// clang-format on

#include "lossless/JpegCoefficients.h"
#include "testing/TestFiles.h"

namespace {

class JpegCoefficientsTest : public ScratchDirectory {};

// Every component's blocks as libjpeg's jpeg_read_coefficients holds them, row by row.
std::vector<std::vector<std::vector<JCOEF>>> blocksAsLibjpegReadsThem(const std::string& jpeg) {
    jpeg_decompress_struct info = {};
    jpeg_error_mgr errors = {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&info, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    std::vector<std::vector<std::vector<JCOEF>>> components(size_t(info.num_components));
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
            JBLOCKARRAY blocks = (*info.mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(&info), arrays[c], row, 1, FALSE);
            components[size_t(c)].emplace_back(blocks[0][0],
                                               blocks[0][0] + component.width_in_blocks * 64);
        }
    }
    jpeg_destroy_decompress(&info);
    return components;
}

TEST_F(JpegCoefficientsTest, AFrameNamingAMissingTableIsReadWithinBoundsAndRefused) {
    tool("convert -size 32x16 gradient:red-blue -quality 80 in.jpg");
    std::string jpeg = readFile(path("in.jpg"));
    size_t frame = jpeg.find("\xff\xc0");
    ASSERT_NE(frame, std::string::npos);
    jpeg[frame + 12] = 5;  // the first component's table number, of 0 to 3
    writeFile(path("bad-table.jpg"), jpeg);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(jpeg.data());

    JpegCoefficients header(bytes, jpeg.size(), JpegCoefficients::Reach::header);
    EXPECT_EQ(header.frame().components.at(0).quantisation[0], 0) << "no table";
    try {
        JpegCoefficients whole(bytes, jpeg.size(), JpegCoefficients::Reach::whole);
        ADD_FAILURE() << "read whole";
    } catch (const JpegFault& fault) {
        EXPECT_EQ(fault.kind, JpegFault::damaged);
        EXPECT_EQ(fault.words, "Quantization table 0x05 was not defined");
    }
    Outcome outcome = vorn("mirror -d h bad-table.jpg out.jpg");
    EXPECT_EQ(outcome.exitCode, 5);
    EXPECT_TRUE(isOneLine(outcome.err)) << outcome.err;
}

}  // namespace

// A file of one scan is held a row of MCUs at a time, any other whole: either way every row of
// every component comes once, top to bottom, as libjpeg reads it into its own arrays; and so
// does every row of a file read whole. The sizes leave part of an MCU at the right and at the
// bottom.
TEST_F(JpegCoefficientsTest, RowsHandedOnAreLibjpegsOwnInOrder) {
    const std::string photo = "convert -seed 3 -size 75x41 xc: +noise Random -blur 0x1 ";
    const struct {
        const char* label;
        std::string make;
    } cases[] = {
        {"4:2:0", photo + "-sampling-factor 2x2 in.jpg"},
        {"4:2:2", photo + "-sampling-factor 2x1 in.jpg"},
        {"4:4:0", photo + "-sampling-factor 1x2 in.jpg"},
        {"4:4:4", photo + "-sampling-factor 1x1 in.jpg"},
        {"gray", photo + "-colorspace Gray in.jpg"},
        {"CMYK", photo + "-colorspace CMYK in.jpg"},
        {"progressive", photo + "-sampling-factor 2x2 -interlace Plane in.jpg"},
        {"restart markers, by cjpeg", photo + "ppm:- | cjpeg -restart 1 > in.jpg"},
    };
    for (const auto& c : cases) {
        tool(c.make);
        std::string jpeg = readFile(path("in.jpg"));
        std::vector<std::vector<std::vector<JCOEF>>> handedOn;
        bool inOrder = true;
        JpegCoefficients read(
            reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(),
            [&](int component, uint32_t row, const int16_t* blocks, uint32_t width) {
                handedOn.resize(std::max(handedOn.size(), size_t(component) + 1));
                inOrder = inOrder && handedOn[size_t(component)].size() == row;
                handedOn[size_t(component)].emplace_back(blocks, blocks + width * 64);
            });
        EXPECT_TRUE(inOrder) << c.label;
        std::vector<std::vector<std::vector<JCOEF>>> libjpegs = blocksAsLibjpegReadsThem(jpeg);
        EXPECT_EQ(handedOn, libjpegs) << c.label;

        // Read whole, into memory of vorn's own mapping.
        JpegCoefficients whole(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(),
                               JpegCoefficients::Reach::whole);
        std::vector<std::vector<std::vector<JCOEF>>> kept(whole.frame().components.size());
        for (size_t component = 0; component < kept.size(); ++component) {
            uint32_t width = whole.frame().components[component].widthInBlocks;
            for (const int16_t* row : whole.blockRows(int(component))) {
                kept[component].emplace_back(row, row + width * 64);
            }
        }
        EXPECT_EQ(kept, libjpegs) << c.label << ", read whole";
    }
}
