// The writers vorn uses, one per format it writes, and the choice of one for a run: what each
// format holds (pages, alpha, colours, bit depth), which suffixes name it, and the options it is
// given. The choice is made from the command and the input's header, before any pixel is read:
// an output that would lose alpha, colours or pages is refused there. The pixels themselves
// decide one thing only, whether a low gray depth is kept (ImageWriting.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "repairs/StoredForm.h"
#include "run/Picture.h"

constexpr int defaultQuality = 90;

// What the user asked of the output.
struct WriteSettings {
    std::string suffix;  // ".png", ".tif", ...: the format
    int quality = defaultQuality;
    bool qualityGiven = false;  // --quality was given: lossy even where lossless is possible
    std::string compression;    // empty: the format's default, or a TIFF input's own
    bool lossless = false;
};

// What vorn knows of a format it writes.
struct WriterFormat {
    const char* name;    // for messages
    bool keepsPages;     // several pages in one file
    bool seeks;          // its writer seeks back: it is given the file by name
    bool lossy;          // takes --quality
    bool mayBeLossless;  // takes --lossless
    bool grayOnly;       // PGM, PBM
    bool keepsDepth;     // 16-bit samples stay 16-bit (else they are written as 8-bit)
};

// How a run's output is written, settled before anything is decoded.
struct WritePlan {
    std::string outputName;  // as the user gave it, for messages
    std::string suffix;      // the format written: .pbm, .pgm or .ppm where .pnm was asked
    std::string saverKey;    // libvips's short name for the writer: "png", "tiff", ...
    const WriterFormat* format = nullptr;
    std::string tiffCompression;       // the compression written, for TIFF; else empty
    std::vector<std::string> options;  // the writer's options, e.g. "Q=90"
    bool exact = true;                 // lossless: every sample must read back as written
    bool storedAsIs = false;           // whole 8- or 16-bit samples, uncompressed (TIFF)
};

// The quality a lossy writer is given: --quality where it is given, else the quality the input
// was stored at where that is known, else the default.
int qualityFor(const WriteSettings& settings, const StoredForm& storedForm);

// True when vorn writes files with this suffix, e.g. ".png"; the case does not matter.
bool writesSuffix(const std::string& suffix);
// The format's name for messages, e.g. "JPEG 2000" for ".jp2"; the suffix must be one vorn writes.
std::string writerNameFor(const std::string& suffix);

// The suffix of the format written for the picture: .pnm is .pbm, .pgm or .ppm as the picture
// is black and white, gray or RGB; other suffixes are their own, in lower case.
std::string concreteSuffix(const std::string& suffix, const PictureShape& shape,
                           const StoredForm& storedForm);

// Why --compression VALUE does not fit the format, if it does not.
std::optional<std::string> compressionProblem(const std::string& suffix,
                                              const std::string& compression);

// The writer and its options for a picture of this shape (upright, as it will be written) and
// stored form. Throws Failure when the format would drop the picture's alpha, colours or pages,
// or when the compression asked for cannot hold it.
WritePlan planWrite(const PictureShape& shape, const StoredForm& storedForm,
                    const WriteSettings& settings, const std::string& outputName);
