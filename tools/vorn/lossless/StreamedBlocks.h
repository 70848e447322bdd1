// Coefficient arrays for libjpeg's decompressor that hold one row of MCUs at a time instead of
// the whole picture, for a file of a single scan, where each row of blocks is whole once its
// row of MCUs is decoded: each is handed on then, and its memory used for the next. They take
// the place of libjpeg's own arrays through its memory manager's methods, and stop the reading
// as damage if libjpeg ever asks for them in another order, so that no row goes unseen.
#pragma once

#include <cstdint>
#include <functional>

#include "lossless/LibjpegErrors.h"

// Receives a row of a component's blocks once decoded: width blocks of 64 coefficients, valid
// only during the call. It is called from within libjpeg, so it must not throw.
using BlockRowReceiver =
    std::function<void(int component, uint32_t row, const int16_t* blocks, uint32_t width)>;

class StreamedBlocks {
public:
    // For a decompressor whose header is read, of a file of one scan (!jpeg_has_multiple_scans),
    // before jpeg_read_coefficients. The receiver must outlive the reading.
    StreamedBlocks(jpeg_decompress_struct& info, const BlockRowReceiver& receive);
    // Hands on the rows still held, once jpeg_read_coefficients has returned.
    void finish();

private:
    struct Array;
    static jvirt_barray_ptr request(j_common_ptr info, int pool, boolean preZero,
                                    JDIMENSION blocksPerRow, JDIMENSION rowCount,
                                    JDIMENSION rowsAtOnce);
    static JBLOCKARRAY access(j_common_ptr info, jvirt_barray_ptr array, JDIMENSION startRow,
                              JDIMENSION rowCount, boolean writable);
    void handOn(const Array& array) const;

    jpeg_decompress_struct& info_;
    const BlockRowReceiver& receive_;
    Array* arrays_[MAX_COMPONENTS] = {};
    int arrayCount_ = 0;
    JBLOCKARRAY (*libraryAccess_)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean);
};
