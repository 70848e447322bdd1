// The check of a written file before it replaces anything: the file is read back through
// libvips and must hold what was handed to the writer. A writer that fails without saying so
// (empty strips, a dropped channel, samples cut to 8 bits) is caught here, never reported as
// a success.
#pragma once

#include <vips/vips8>

#include <cstdint>
#include <string>

struct ReadBackRules {
    const char* formatName;  // for messages, e.g. "TIFF"
    bool exact;              // lossless: every sample must come back as written
    bool keepsSixteenBits;   // else 16-bit samples come back as their top 8 bits
};

// Throws Failure (exit 5, naming outputName) when file does not read back as written: the same
// width, height and pages, every channel, and for an exact format the same sample depth and
// the same samples. The file is decoded whole either way.
void checkReadBack(const std::string& file, const vips::VImage& written, int32_t pageCount,
                   const ReadBackRules& rules, const std::string& outputName);
