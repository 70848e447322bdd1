// The check of a written file before it replaces anything: the file is read back through
// libvips and must hold what was handed to the writer. A writer that fails without saying so
// (empty strips, a dropped channel, samples cut to 8 bits) is caught here, never reported as
// a success.
#pragma once

#include <vips/vips8>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Failure.h"
#include "output/PngReadBack.h"

struct ReadBackRules {
    const char* formatName;  // for messages, e.g. "TIFF"
    bool exact;              // lossless: every sample must come back as written
    bool keepsSixteenBits;   // else 16-bit samples come back as their top 8 bits
    // Compares an even spread of rows only, for writers that store the samples as they are
    // (uncompressed TIFF): decoding all of them would cost a quarter of the run.
    bool spreadOfRows = false;
    // False where the format keeps no colour under fully transparent pixels (GIF), or its
    // writer replaces it (lossless WebP) and the picture has none to lose.
    bool keepsHiddenColour = true;
};

// Throws Failure (exit 5, naming outputName) when file does not read back as written: the same
// width, height and pages, every channel, and for an exact format the same sample depth and
// the same samples. The file is decoded whole (but see spreadOfRows).
void checkReadBack(const std::string& file, const vips::VImage& written, int32_t pageCount,
                   const ReadBackRules& rules, const std::string& outputName);

// The same check of a PNG file, open as descriptor and written whole, through libpng (see
// PngReadBack.h); rules must be exact.
void checkPngReadBack(int descriptor, const WrittenSamples& written, const ReadBackRules& rules,
                      const std::string& outputName);

// The same check on a thread of its own while a writer that streams (PNG, JPEG, WebP, ...)
// is still writing the file: the loader reads what is written so far and waits for the rest,
// so the file is decoded as fast as it is encoded. loader is the source loader for the
// format, e.g. "pngload_source".
class ReadBackAlongside {
public:
    ReadBackAlongside(const std::string& file, const std::string& loader,
                      const vips::VImage& written, int32_t pageCount, const ReadBackRules& rules,
                      const std::string& outputName);  // throws Failure
    ~ReadBackAlongside();
    ReadBackAlongside(const ReadBackAlongside&) = delete;
    ReadBackAlongside& operator=(const ReadBackAlongside&) = delete;

    // The writer has written all it will; the reader takes the end of the file as the end.
    void writerDone();
    // Waits for the check; throws Failure as checkReadBack does.
    void finish();

    // What the loader reads: the file as far as it is written.
    int64_t readWritten(void* buffer, int64_t length);

private:
    void startReader(const std::string& file, const std::string& loader,
                     const vips::VImage& written, int32_t pageCount, const ReadBackRules& rules,
                     const std::string& outputName);

    int descriptor_;
    uint64_t offset_ = 0;
    std::atomic<bool> writerDone_{false};
    std::mutex waiting_;
    std::condition_variable done_;  // told when the writer is done
    VipsSourceCustom* source_ = nullptr;
    std::optional<Failure> failure_;
    std::thread reader_;
};
