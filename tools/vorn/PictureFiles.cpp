/*
 * Picks the reader or writer for an image file. Reading goes by the file's first bytes and ignores
 * its name; writing uses the format the caller passes, which formatForName can take from the
 * extension. Failures come out as PictureError, with the system's reason where a file cannot be
 * opened or renamed.
 */
#include "PictureFiles.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "PngFile.h"
#include "PnmFile.h"
#include "TiffFile.h"

namespace {

std::string lowercaseExtension(const std::string& path) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a folder: "a.b/c" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    std::string extension = path.substr(dot + 1);
    // Taken as unsigned char because std::tolower is undefined for negative values other than EOF.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

std::optional<FileFormat> formatForContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw PictureError(std::strerror(errno));
    }
    unsigned char head[8] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // gcount() tells how many bytes a short file really gave, so each test first asks for the
    // length it compares.
    if (in.gcount() >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
        return FileFormat::png;
    }
    // The two byte orders of TIFF; memcmp is used since the marks contain a zero byte, where a
    // string comparison would stop.
    if (in.gcount() >= 4 &&
        (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0)) {
        return FileFormat::tiff;
    }
    // P5 and P6 are the binary forms; the plain-text P2 and P3 are not recognised.
    if (in.gcount() >= 2 && head[0] == 'P' && (head[1] == '5' || head[1] == '6')) {
        return FileFormat::pnm;
    }
    return std::nullopt;
}

// A name in the target's directory that no other writer uses.
std::string temporaryNameFor(const std::string& path) {
    // Beside the target so that the rename stays within one filesystem; the process number keeps
    // concurrent runs apart, as in "out.png.vorn-4711.tmp".
    return path + ".vorn-" + std::to_string(getpid()) + ".tmp";
}

}  // namespace

std::optional<FileFormat> formatForName(const std::string& path) {
    std::string extension = lowercaseExtension(path);
    if (extension == "png") {
        return FileFormat::png;
    }
    if (extension == "tif" || extension == "tiff") {
        return FileFormat::tiff;
    }
    if (extension == "pgm" || extension == "ppm" || extension == "pnm") {
        return FileFormat::pnm;
    }
    return std::nullopt;
}

Picture readPicture(const std::string& path) {
    std::optional<FileFormat> format = formatForContent(path);
    if (!format) {
        throw PictureError("not a PNG, TIFF, PGM or PPM file");
    }
    switch (*format) {
        case FileFormat::png:
            return readPng(path);
        case FileFormat::tiff:
            return readTiff(path);
        case FileFormat::pnm:
            return readPnm(path);
    }
    throw PictureError("unknown format");
}

void writePicture(const std::string& path, FileFormat format, const Picture& picture) {
    std::string temporary = temporaryNameFor(path);
    try {
        switch (format) {
            case FileFormat::png:
                writePng(temporary, picture);
                break;
            case FileFormat::tiff:
                writeTiff(temporary, picture);
                break;
            case FileFormat::pnm:
                writePnm(temporary, picture);
                break;
        }
        // The rename replaces an existing file in one step, so until then its old content stays
        // readable.
        if (std::rename(temporary.c_str(), path.c_str()) != 0) {
            throw PictureError(std::strerror(errno));
        }
    } catch (...) {
        // Covers a failing writer as well as a failing rename; the first error is passed on
        // whatever the removal does.
        std::remove(temporary.c_str());
        throw;
    }
}
