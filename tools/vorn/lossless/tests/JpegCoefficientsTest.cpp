// libjpeg's coefficient API as the lossless path reads through it, on a file that ImageMagick
// wrote and a patch made hostile: a frame whose component names a quantisation table that
// does not exist, which libjpeg itself checks only once a scan starts.
#include <string>

#include "lossless/JpegCoefficients.h"
#include "testing/TestFiles.h"

namespace {

class JpegCoefficientsTest : public ScratchDirectory {};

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
