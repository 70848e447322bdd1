/*
 * Converts between binary graymap or pixmap files and a Picture, holding one row of bytes at a
 * time. Reading takes width, height and largest value in that order through headerNumber, which
 * leaves the stream at the first sample byte. The largest value then decides the sample width, and
 * two-byte samples are high byte first in both directions. Failures noticed here are thrown as
 * PictureError.
 */
#include "PnmFile.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// Reads one header number, skipping white space and comments.
unsigned long headerNumber(std::istream& in) {
    int c = in.get();
    while (c != EOF && (std::isspace(c) || c == '#')) {
        if (c == '#') {
            while (c != EOF && c != '\n') {
                c = in.get();
            }
        }
        // Steps over the white space character or the newline that ended a comment; at the end of
        // the file it yields EOF again, which ends the loop.
        c = in.get();
    }
    if (c == EOF || !std::isdigit(c)) {
        throw PictureError("the PNM header is damaged");
    }
    unsigned long value = 0;
    while (c != EOF && std::isdigit(c)) {
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Checked after each digit, so value is at most 10000009 here and cannot overflow however
        // long the run of digits is.
        if (value > 1000000) {
            throw PictureError("the PNM header holds an impossible number");
        }
        c = in.get();
    }
    return value;  // the single white space character after it is consumed
}

}  // namespace

Picture readPnm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw PictureError(std::strerror(errno));
    }
    char magic[2] = {};
    in.read(magic, 2);
    if (!in || magic[0] != 'P' || (magic[1] != '5' && magic[1] != '6')) {
        throw PictureError("not a binary PGM or PPM file");
    }
    unsigned long width = headerNumber(in);
    unsigned long height = headerNumber(in);
    unsigned long maxValue = headerNumber(in);
    checkPictureSize(width, height);
    if (maxValue == 0 || maxValue > 65535) {
        throw PictureError("the PNM largest value must lie between 1 and 65535");
    }
    int32_t planes = magic[1] == '5' ? 1 : 3;
    // A largest value of 255 still means one byte per sample; 256 already means two.
    int32_t bytesPerSample = maxValue > 255 ? 2 : 1;
    Picture picture;
    picture.image = hostemu::Image(int32_t(width), int32_t(height), planes, bytesPerSample);
    picture.maxValue = unsigned(maxValue);
    size_t rowBytes = width * picture.image.pixelBytes();
    std::vector<uint8_t> row(rowBytes);
    for (int32_t y = 0; y < picture.image.height(); ++y) {
        in.read(reinterpret_cast<char*>(row.data()), std::streamsize(rowBytes));
        if (!in) {
            throw PictureError("the file ends before its last row");
        }
        for (int32_t x = 0; x < picture.image.width(); ++x) {
            for (int32_t p = 0; p < planes; ++p) {
                // For 16-bit RGB, x = 2 and p = 1 give (2 * 3 + 1) * 2 = 14, so the sample is in
                // bytes 14 and 15.
                size_t at = (size_t(x) * planes + p) * bytesPerSample;
                uint32_t value =
                    bytesPerSample == 1 ? row[at] : uint32_t(row[at] << 8 | row[at + 1]);
                picture.image.setSample(x, y, p, value);
            }
        }
    }
    return picture;
}

void writePnm(const std::string& path, const Picture& picture) {
    const hostemu::Image& image = picture.image;
    // Refused before the output is opened, so an existing file is not truncated for a picture that
    // cannot be stored.
    if (picture.hasAlpha || (image.planes() != 1 && image.planes() != 3)) {
        throw PictureError("PGM and PPM hold gray or RGB without alpha");
    }
    std::ofstream out(path, std::ios::binary);
    // Zero stands for no stated largest value, and the full range of the sample depth is used.
    unsigned maxValue =
        picture.maxValue ? picture.maxValue : (image.bytesPerSample() == 2 ? 65535 : 255);
    out << (image.planes() == 1 ? "P5" : "P6") << "\n"
        << image.width() << " " << image.height() << "\n"
        << maxValue << "\n";
    std::vector<uint8_t> row;
    for (int32_t y = 0; y < image.height(); ++y) {
        row.clear();
        for (int32_t x = 0; x < image.width(); ++x) {
            for (int32_t p = 0; p < image.planes(); ++p) {
                uint32_t value = image.sample(x, y, p);
                if (image.bytesPerSample() == 2) {
                    // 0x1234 goes out as 0x12, then 0x34.
                    row.push_back(uint8_t(value >> 8));
                }
                row.push_back(uint8_t(value));
            }
        }
        out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
    }
    // Flushed first so that a failure on buffered bytes shows in the test below. The stream's
    // failed state persists, so that one test also covers the opening and every row.
    out.flush();
    if (!out) {
        throw PictureError(std::strerror(errno));
    }
}
