// Writing a picture through libvips in the format its output's suffix names, keeping what
// the format can hold: bit depth (1-, 2- and 4-bit gray included), ICC profile, resolution,
// EXIF, XMP and text, every page, and a TIFF input's compression. What a format cannot hold
// without losing channels or pages is refused before any pixel is read; lossy formats
// re-encode at the given quality.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "OutputFile.h"
#include "Picture.h"

constexpr int defaultQuality = 90;

struct WriteSettings {
    std::string suffix;  // ".png", ".tif", ...: the format
    int quality = defaultQuality;
    bool qualityGiven = false;  // --quality was given: lossy even where lossless is possible
    std::string compression;    // empty: the format's default, or a TIFF input's own
    bool lossless = false;
};

// True when vorn writes files with this suffix, e.g. ".png"; the case does not matter.
bool writesSuffix(const std::string& suffix);
// The format's name for messages, e.g. "JPEG 2000" for ".jp2"; the suffix must be one vorn writes.
std::string writerNameFor(const std::string& suffix);

// Why --compression VALUE does not fit the format, if it does not.
std::optional<std::string> compressionProblem(const std::string& suffix,
                                              const std::string& compression);

// Throws Failure when the output's format would drop the picture's alpha, colours or pages.
void checkOutputHolds(const PictureShape& shape, const StoredForm& storedForm,
                      const WriteSettings& settings, const std::string& outputName);

// Writes pixels (the picture's samples after filtering) with the picture's metadata.
void writePicture(const hostemu::Image& pixels, const Picture& picture,
                  const WriteSettings& settings, OutputFile& output, const std::string& outputName,
                  const std::function<void(int percent)>& onProgress);
