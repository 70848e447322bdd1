// How vorn asks libvips 8.14 to store samples in TIFF (and 1-, 2- and 4-bit gray in PNG),
// around its writer's faults: compressions it writes as empty strips, or without alpha or 16
// bits, are refused or replaced, and low gray depths that it packs wrongly or compresses into
// empty strips are written as 8-bit.
// Unneeded, case by case, once libvips writes each refused or replaced combination whole: a
// TIFF that `tiffinfo -D` reads with strips of the right size and `tiffcmp` finds equal to
// the input.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "run/Picture.h"

// True for a --compression value TIFF takes: none, lzw, deflate, zstd, packbits, ...
bool isTiffCompression(const std::string& compression);
// Those values in words: "none, lzw, ... or ccittfax4".
std::string tiffCompressionWords();

// Gray of 1, 2 or 4 bits as stored, no alpha; 1 bit is black and white.
bool isLowGrayDepth(const PictureShape& shape, const StoredForm& storedForm);
bool isBlackAndWhite(const PictureShape& shape, const StoredForm& storedForm);

// Why libvips 8.14 cannot write this TIFF compression for the picture, if it cannot: these
// combinations give files whose strips are empty, or drop alpha or 8 bits without a word.
std::optional<std::string> tiffCompressionProblem(const PictureShape& shape,
                                                  const StoredForm& storedForm,
                                                  const std::string& compression);

// The TIFF compression for the output: asked (--compression) unless empty, else a TIFF
// input's own (Deflate where libvips cannot write that one for the picture), else none.
std::string tiffCompressionFor(const PictureShape& shape, const StoredForm& storedForm,
                               const std::string& asked);

bool isLossyTiffCompression(const std::string& compression);

// The depth a 1-, 2- or 4-bit gray picture is written at by the saver ("png" or "tiff"); 0
// for its samples' own. pixels are the samples written.
int lowDepthFor(const std::string& saverKey, const Picture& picture, const hostemu::Image& pixels,
                const std::string& tiffCompression);

// The TIFF writer's options for the compression chosen; losslessWebp asks WebP compression to
// keep every sample, where quality is not used.
std::vector<std::string> tiffOptions(const PictureShape& shape, const StoredForm& storedForm,
                                     const std::string& compression, int quality,
                                     bool losslessWebp);
