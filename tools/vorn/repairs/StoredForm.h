// How a file stores its samples, where libvips 8.14 does not say so: a PNG's or TIFF's sample
// depth (a 1-, 2- or 4-bit gray file reads as 8-bit; as libtiff does, the first of two
// BitsPerSample tags counts, and a palette's depth is of indices, not samples), a TIFF's
// compression, predictor, BigTIFF form and tiled planes, whether the samples were stored lossily
// (JPEG, JPEG-compressed TIFF, lossy WebP, HEIF, AVIF, JPEG XL in XYB or rebuilt from a JPEG,
// JPEG 2000 with the irreversible wavelet or quantised coefficients), and the quality a JPEG's
// quantisation tables were made for, a JPEG-compressed TIFF's in its JPEGTables tag (JPEG XL,
// JPEG 2000, WebP, HEIF and AVIF files hold no quality setting: libjxl's distance, OpenJPEG's
// target, libwebp's quality are not stored, so theirs stays unknown); for
// a PNG, what its chunks hold besides (PngChunks.h); for a colour JPEG, how finely its chroma
// is sampled. Taken from headers and chunk, box or
// directory entries only; the bytes come from outside, so every read is bounds-checked, and no
// pixel data is ever decoded here.
// Unneeded, field by field, once libvips's own header fields say it (`vipsheader -a` on a 2-bit
// gray PNG, an LZW TIFF with a predictor, a lossy WebP, JPEG XL or JPEG 2000, a JPEG's quality
// and chroma sampling).
#pragma once

#include <cstdint>
#include <optional>

#include "repairs/PngChunks.h"
#include "repairs/ReadAt.h"
#include "repairs/TiffFields.h"

// A colour JPEG's chroma against its luma: as fine, halved both ways (4:2:0), or coarser in some
// other way (4:2:2, 4:4:0, 4:1:1).
enum class JpegChroma { none, full, halved, other };

struct StoredForm {
    int bitsPerSample = 0;  // 0: unknown
    bool isTiff = false;
    bool bigTiff = false;
    int tiffCompression = 0;   // the Compression tag's value, 0 when unknown
    int tiffPredictor = 0;     // the Predictor tag's value, 0 when absent
    int tiffSampleFormat = 0;  // the SampleFormat tag's value (5, 6: complex), 0 when absent
    bool tiledPlanes = false;  // a TIFF in tiles with each channel in planes of its own
    bool plainBits = false;    // a plain PBM (P1): digits, with or without whitespace between
    bool lossy = false;        // the samples went through a lossy encoder
    // The quality the samples were stored at, on the 1-100 scale --quality uses; 0: unknown.
    int quality = 0;
    JpegChroma jpegChroma = JpegChroma::none;  // none: not a colour JPEG
    PngFacts png;  // a PNG's palette, text and resolution; empty for other files
    // The resolution the file's own header states, where vorn reads it: a PNG's pHYs, a JPEG's
    // JFIF header, a TIFF's tags; none where it states none or only square pixels, and for
    // formats that state it only in EXIF or not at all (see StatedResolution.h). False
    // resolutionRead: a format vorn does not read, whose resolution is libvips's reading.
    bool resolutionRead = false;
    std::optional<Resolution> resolution;
};

StoredForm storedFormOf(const ReadAt& readAt);

// Reads an open file with pread.
ReadAt readAtFile(int descriptor);
// Reads bytes in memory, which must outlive the function.
ReadAt readAtMemory(const uint8_t* bytes, uint64_t size);

// The stored form of an open file, read with pread; a pipe gives the empty form.
StoredForm storedFormOfFile(int descriptor);
