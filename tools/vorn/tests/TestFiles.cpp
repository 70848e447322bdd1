/*
 * Makes and clears a scratch folder for each test, and reads and writes test files without the
 * command's picture code. PNM files are composed and parsed byte by byte and TIFF files go
 * straight to libtiff, so a test can choose layouts and tags itself. The listing from entries()
 * serves both the tests and the cleanup, which relies on it to empty the folder before removing
 * it.
 */
#include "TestFiles.h"

#include <dirent.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

void ScratchDirectory::SetUp() {
    char name[] = "/tmp/vorn-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    directory = name;
}

void ScratchDirectory::TearDown() {
    // unlink does not remove folders and rmdir needs an empty one, so a test that makes a
    // subfolder must remove it before this runs.
    for (const std::string& entry : entries()) {
        unlink(path(entry).c_str());
    }
    rmdir(directory.c_str());
}

std::vector<std::string> ScratchDirectory::entries() const {
    std::vector<std::string> names;
    if (DIR* listing = opendir(directory.c_str())) {
        while (dirent* entry = readdir(listing)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(listing);
    }
    // readdir promises no order, and tests compare the result with fixed lists.
    std::sort(names.begin(), names.end());
    return names;
}

hostemu::Image randomImage(int32_t width, int32_t height, int32_t planes, int32_t bytesPerSample,
                           uint32_t seed) {
    hostemu::Image image(width, height, planes, bytesPerSample);
    image.fillRandom(seed);
    return image;
}

void writePnmByHand(const std::string& path, const hostemu::Image& image) {
    std::ofstream out(path, std::ios::binary);
    // One plane gives P5 and anything else P6, so the image should have one or three planes. The
    // comment line makes the command's reader cope with one.
    out << (image.planes() == 1 ? "P5" : "P6") << "\n# by hand\n"
        << image.width() << " " << image.height() << "\n"
        << (image.bytesPerSample() == 2 ? 65535 : 255) << "\n";
    for (int32_t y = 0; y < image.height(); ++y) {
        for (int32_t x = 0; x < image.width(); ++x) {
            for (int32_t p = 0; p < image.planes(); ++p) {
                uint32_t value = image.sample(x, y, p);
                // PNM stores 16-bit samples with the high byte first: 0x1234 is written as 0x12,
                // then 0x34.
                if (image.bytesPerSample() == 2) {
                    out.put(char(value >> 8));
                }
                out.put(char(value));
            }
        }
    }
}

hostemu::Image readPnmByHand(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    // The numbers are read directly after the magic, so the header must hold no comment line.
    int32_t width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    // Exactly one whitespace byte separates header and pixels; skipping more could swallow samples
    // that happen to look like whitespace.
    in.get();
    int32_t planes = magic == "P5" ? 1 : 3;
    int32_t bytes = maxValue > 255 ? 2 : 1;
    hostemu::Image image(width, height, planes, bytes);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t p = 0; p < planes; ++p) {
                uint32_t value = uint8_t(in.get());
                if (bytes == 2) {
                    value = value << 8 | uint8_t(in.get());
                }
                image.setSample(x, y, p, value);
            }
        }
    }
    return image;
}

void writeTiffDirectly(const std::string& path, const hostemu::Image& image, uint16_t photometric,
                       uint16_t sampleFormat) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    // A failed assertion returns from this function only; the calling test runs on.
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(image.planes()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(image.bytesPerSample() * 8));
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, sampleFormat);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Short strips, so an image of more than seven rows is spread over several.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(7));
    // Planes beyond the colours of the photometric kind need declaring: four planes are RGB plus
    // one alpha, but complete in themselves when separated. Only one extra plane is described.
    int colors = photometric == PHOTOMETRIC_RGB ? 3 : photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
    if (image.planes() > colors) {
        uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &alpha);
    }
    std::vector<uint8_t> row;
    for (int32_t y = 0; y < image.height(); ++y) {
        // libtiff takes a writable buffer and may swap bytes in it, so each row is copied and the
        // image stays untouched.
        row.assign(image.row(y), image.row(y) + image.width() * image.pixelBytes());
        TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0);
    }
    TIFFClose(tiff);
}

void writeFile(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are handed over before
    // the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
