// The writers vorn uses, one per format it writes, and the choice of one for a run: what each
// format holds (pages, alpha, colours, bit depth), which suffixes name it, and the options it is
// given. The choice is made from the command and the input's header, before any pixel is read:
// an output that would lose alpha, colours or pages is refused there. The pixels decide the
// rest before a byte is written (PixelChoices.h), and whether a low gray depth is kept
// (ImageWriting.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Failure.h"
#include "lossless/LosslessMove.h"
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
    bool reencode = false;  // a JPEG into JPEG through the filter, not its blocks moved losslessly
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
    int zlibLevel = 6;                 // PNG's, for vorn's own writer (libvips's is told above)
    // Settled by the pixels (PixelChoices.h): vorn's own writer where libvips's cannot write
    // the picture exactly or would only add its set-up, and whether the colour of fully
    // transparent pixels reads back.
    enum class Encoder { libvips, exactGif, palettePng, samplePng } encoder = Encoder::libvips;
    bool keepsHiddenColour = true;
    // How the picture written lies against the stored one (its orientation applied, then the
    // mirror), for its EXIF thumbnail to move alike (MovedExif.h); none where only a rectangle
    // is mirrored, which a thumbnail cannot show at its scale, so that it is dropped.
    std::optional<LosslessMove> pictureMove = LosslessMove{};
};

// The quality a lossy writer is given: --quality where it is given, else the quality the input
// was stored at where that is known, else the default.
int qualityFor(const WriteSettings& settings, const StoredForm& storedForm);

// "vorn does not write bmp files", for a suffix it does not write, and what to write instead
// where there is a plain answer.
std::string notWrittenWords(const std::string& suffix);

// True when vorn writes files with this suffix, e.g. ".png" or ".jfif"; the case does not matter.
bool writesSuffix(const std::string& suffix);
// The format's name for messages, e.g. "JPEG 2000" for ".jp2"; the suffix must be one vorn writes.
std::string writerNameFor(const std::string& suffix);
// True when two suffixes vorn writes name one format, as ".jpg" and ".JFIF" do.
bool namesSameFormat(const std::string& suffix, const std::string& otherSuffix);

// The suffix of the format written for the picture: .pnm is .pbm, .pgm or .ppm as the picture
// is black and white, gray or RGB, .jfif is .jpg; other suffixes are their own, in lower case.
std::string concreteSuffix(const std::string& suffix, const PictureShape& shape,
                           const StoredForm& storedForm);

// The usage failure for options the output cannot honour, if any: one rule for every option
// that only some formats take (--quality, --lossless, --compression), for a single output and
// for each output of a batch. settings.suffix must be one vorn writes; outputName, as the user
// gave it or "" when not known yet, goes into the message.
std::optional<Failure> optionProblem(const WriteSettings& settings, const std::string& outputName);

// The writer and its options for a picture of this shape (upright, as it will be written) and
// stored form. Throws Failure when the format would drop the picture's alpha, colours or pages,
// or when the compression asked for cannot hold it.
WritePlan planWrite(const PictureShape& shape, const StoredForm& storedForm,
                    const WriteSettings& settings, const std::string& outputName);
