// Whether a file holds all its structure declares, on whole files and on the same files cut
// or garbled: each cut must be told, no whole file taken for cut, and no read may go past the
// bytes there are.
#include <algorithm>
#include <cstring>
#include <string>

#include "repairs/Completeness.h"
#include "testing/TestFiles.h"

namespace {

Completeness completenessOfBytes(const std::string& bytes) {
    return completenessOf([&](uint64_t offset, uint8_t* into, size_t size) {
        size_t count = offset < bytes.size() ? std::min(size, size_t(bytes.size() - offset)) : 0;
        std::memcpy(into, bytes.data() + offset, count);
        return count;
    });
}

TEST(CompletenessTest, CutAndWholeFilesAreToldApart) {
    const std::string threeFrames = gifOfFrames(3);
    const std::string pgm = "P5 2 2 255\n" + std::string(4, '\x80');
    const std::string wide = "P6 1 1 65535\n" + std::string(6, '\x10');
    // Signature, an empty IHDR-sized chunk, IDAT of 5 bytes, IEND: only the framing counts.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0dIHDR", 8) +
                            std::string(13 + 4, '\0') + std::string("\0\0\0\x05IDAT", 8) +
                            std::string(5 + 4, '\x11') +
                            std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    // SOI, an APP0 of 4 bytes, SOS of 2, scan data with a stuffed 0xFF and an RST, EOI.
    const std::string jpeg = std::string(
                                 "\xff\xd8\xff\xe0\0\x04"
                                 "ab\xff\xda\0\x02",
                                 12) +
                             std::string("\x12\xff\0\x34\xff\xd0\x56\x78\xff\xd9", 10);
    const struct {
        const char* label;
        std::string bytes;
        bool cutShort;
        int gifFrames;
    } cases[] = {
        {"GIF of three frames", threeFrames, false, 3},
        {"GIF without its trailer", threeFrames.substr(0, threeFrames.size() - 1), true, 3},
        {"GIF cut in a frame", threeFrames.substr(0, 30), true, 1},
        {"GIF with an unknown block", threeFrames.substr(0, 19) + "\x99", true, 0},
        {"binary PGM", pgm, false, 0},
        {"binary PGM a byte short", pgm.substr(0, pgm.size() - 1), true, 0},
        {"16-bit PPM", wide, false, 0},
        {"16-bit PPM a byte short", wide.substr(0, wide.size() - 1), true, 0},
        {"PGM with a comment", "P5 #made by hand\n 2 1 255\nab", false, 0},
        {"PGM of no rows", "P5 2 0 255\n", true, 0},
        {"PGM of negative height", "P5 2 -1 255\nab", true, 0},
        {"plain PBM, digits run together", "P1\n3 2\n101010", false, 0},
        {"plain PBM, digits apart", "P1\n3 2\n1 0 1\n0 1 0\n", false, 0},
        {"plain PBM cut", "P1\n3 2\n1010", true, 0},
        {"plain PGM ending in its last sample", "P2 2 1 255\n17 250", false, 0},
        {"plain PPM cut", "P3 2 1 255\n1 2 3 4", true, 0},
        {"TIFF directory past the end", std::string("II*\0\xff\0\0\0", 8), true, 0},
        {"TIFF whose next directory is past the end",
         std::string("II*\0\x08\0\0\0\0\0\xff\xff\0\0", 14), true, 0},
        {"TIFF of one directory", std::string("II*\0\x08\0\0\0\0\0\0\0\0\0", 14), false, 0},
        {"PNG to IEND", png, false, 0},
        {"PNG cut in IEND", png.substr(0, png.size() - 1), true, 0},
        {"PNG cut in its image data", png.substr(0, 40), true, 0},
        {"JPEG to its end marker", jpeg, false, 0},
        {"JPEG cut in its scan", jpeg.substr(0, jpeg.size() - 2), true, 0},
        {"JPEG cut after a stuffed 0xFF", jpeg.substr(0, 15), true, 0},
    };
    for (const auto& c : cases) {
        Completeness completeness = completenessOfBytes(c.bytes);
        EXPECT_EQ(completeness.cutShort, c.cutShort) << c.label;
        EXPECT_EQ(completeness.gifFrames, c.gifFrames) << c.label;
    }
}

}  // namespace
