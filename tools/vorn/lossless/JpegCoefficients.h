// A JPEG file read with libjpeg's coefficient API (jpeg_read_coefficients): its frame (size,
// colour space, components with their sampling and quantisation tables), every 8x8 block of
// quantised DCT coefficients of every component, and its APPn and COM markers in file order.
// The lossless path reads its input and its output so, and checks one against the other; it
// does not run the filter module, and no pixel is decoded. Any warning libjpeg gives while
// reading (corrupt data, a file that ends early) counts as damage. The blocks are held in
// memory of this reader's own, whole or a row of MCUs at a time (BlockArrays.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lossless/BlockArrays.h"
#include "lossless/JpegMarkers.h"
#include "lossless/LibjpegErrors.h"

struct JpegComponent {
    int id;
    int horizontalSampling, verticalSampling;
    uint32_t widthInBlocks, heightInBlocks;  // the blocks the picture covers
    uint16_t quantisation[64];               // in libjpeg's order, row by row
};

struct JpegFrame {
    uint32_t width = 0, height = 0;
    int colourSpace = 0;  // libjpeg's J_COLOR_SPACE
    int precision = 0;    // bits per sample
    bool progressive = false;
    int largestHorizontalSampling = 1, largestVerticalSampling = 1;
    std::vector<JpegComponent> components;

    // The MCU's width and height in pixels: the blocks a lossless move keeps together.
    uint32_t mcuWidth() const;
    uint32_t mcuHeight() const;
};

class JpegCoefficients {
public:
    // How far to read: the header (frame, markers before the first scan), or the whole file.
    enum class Reach { header, whole };

    // Reads the bytes, which must outlive this; throws JpegFault.
    JpegCoefficients(const uint8_t* bytes, size_t size, Reach reach);
    // Reads the whole file, handing each row of blocks to receive as it is decoded instead of
    // keeping it: a file of a single scan is held a row of MCUs at a time, any other whole until
    // its end, when its rows are handed on. Throws JpegFault.
    JpegCoefficients(const uint8_t* bytes, size_t size, const BlockRowReceiver& receive);
    ~JpegCoefficients();
    JpegCoefficients(const JpegCoefficients&) = delete;
    JpegCoefficients& operator=(const JpegCoefficients&) = delete;

    const JpegFrame& frame() const { return frame_; }
    const std::vector<JpegMarker>& markers() const { return markers_; }
    // The memory libjpeg's arrays take for every block of the picture, padded to whole MCUs.
    uint64_t coefficientBytes() const;

    // Every row of a component's blocks, top to bottom, each widthInBlocks blocks of 64
    // coefficients; for a file read whole (Reach::whole). Throws JpegFault.
    std::vector<const int16_t*> blockRows(int component) const;
    // libjpeg's own reading of the file, from which a file written with its blocks moved takes
    // its frame and tables (jpeg_copy_critical_parameters).
    jpeg_decompress_struct& decompressor() const;

private:
    void decode(const uint8_t* bytes, size_t size, Reach reach, const BlockRowReceiver* receive);

    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
    JpegFrame frame_;
    std::vector<JpegMarker> markers_;
};
