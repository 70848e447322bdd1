// The lossless path's check, given outputs that are not the input moved: made by jpegtran with
// the wrong move, with a partial MCU column left in place, without the markers, and with one
// coefficient changed through libjpeg itself. Each must be named, and the right move accepted.
#include <cstdio>
#include <string>
#include <vector>

// clang-format off: jpeglib.h needs FILE declared first
#include <jpeglib.h>
// clang-format on

#include "lossless/CoefficientCheck.h"
#include "testing/TestFiles.h"

namespace {

class CoefficientCheckTest : public ScratchDirectory {
protected:
    std::optional<std::string> difference(const std::string& input, const std::string& output,
                                          int direction) {
        std::string in = readFile(path(input)), out = readFile(path(output));
        JpegCoefficients inputRead(reinterpret_cast<const uint8_t*>(in.data()), in.size(),
                                   JpegCoefficients::Reach::whole);
        return differenceFromMoved(inputRead, reinterpret_cast<const uint8_t*>(out.data()),
                                   out.size(), moveFor(1, direction), inputRead.markers());
    }
};

// Copies input to output through libjpeg's coefficient API, its EXIF segment with it, with one
// coefficient of one block changed by one.
void changeOneCoefficient(const std::string& input, const std::string& output, int component,
                          JDIMENSION column, JDIMENSION row, int coefficient) {
    FILE* in = std::fopen(input.c_str(), "rb");
    FILE* out = std::fopen(output.c_str(), "wb");
    jpeg_decompress_struct reading = {};
    jpeg_compress_struct writing = {};
    jpeg_error_mgr errors = {};
    reading.err = writing.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&reading);
    jpeg_create_compress(&writing);
    jpeg_stdio_src(&reading, in);
    jpeg_save_markers(&reading, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&reading, TRUE);
    jvirt_barray_ptr* blocks = jpeg_read_coefficients(&reading);
    JBLOCKARRAY rows = (*reading.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&reading),
                                                          blocks[component], row, 1, TRUE);
    rows[0][column][coefficient] += 1;
    jpeg_copy_critical_parameters(&reading, &writing);
    jpeg_stdio_dest(&writing, out);
    jpeg_write_coefficients(&writing, blocks);
    for (jpeg_saved_marker_ptr marker = reading.marker_list; marker; marker = marker->next) {
        jpeg_write_marker(&writing, marker->marker, marker->data, marker->data_length);
    }
    jpeg_finish_compress(&writing);
    jpeg_finish_decompress(&reading);
    jpeg_destroy_compress(&writing);
    jpeg_destroy_decompress(&reading);
    std::fclose(out);
    std::fclose(in);
}

TEST_F(CoefficientCheckTest, EveryWayAnOutputIsNotTheInputMovedIsNamed) {
    // 72 columns at 4:2:0 end in half an MCU, which jpegtran without -perfect leaves in place.
    tool(
        "convert -seed 5 -size 72x64 xc: +noise Random -blur 0x1 -sampling-factor 2x2 "
        "-quality 85 in.jpg && exiftool -q -overwrite_original -Artist=Someone in.jpg && "
        "jpegtran -copy all -flip horizontal -trim in.jpg > trimmed.jpg && "
        "jpegtran -copy all -flip horizontal in.jpg > partial.jpg && "
        "jpegtran -copy all -flip vertical in.jpg > flipped-down.jpg && "
        "jpegtran -copy none -flip vertical -perfect in.jpg > no-markers.jpg && "
        "jpegtran -copy all -rotate 180 in.jpg > turned.jpg");
    changeOneCoefficient(path("flipped-down.jpg"), path("changed.jpg"), 1, 2, 3, 9);
    const struct {
        const char* output;
        int direction;
        std::optional<std::string> difference;
    } cases[] = {
        {"flipped-down.jpg", 2, std::nullopt},
        {"no-markers.jpg", 2, "its marker 2 is not the input's"},  // the JFIF segment is there
        {"flipped-down.jpg", 1, "block 0, 0 of component 1 is not the input's moved"},
        {"partial.jpg", 1, "block 0, 0 of component 1 is not the input's moved"},
        {"trimmed.jpg", 1, "it is 64x64, not 72x64"},
        {"changed.jpg", 2, "block 2, 3 of component 2 is not the input's moved"},
        {"turned.jpg", 3, "block 0, 0 of component 1 is not the input's moved"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(difference("in.jpg", c.output, c.direction), c.difference)
            << c.output << ", " << directionWords[c.direction];
    }
}

}  // namespace
