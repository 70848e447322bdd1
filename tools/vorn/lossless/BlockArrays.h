// Coefficient arrays of vorn's own for libjpeg's decompressor, in the place of libjpeg's through
// its memory manager's methods, in one of two forms:
// - the whole picture, in one block with transparent huge pages asked for: the kernel hands it
//   over 2 MiB at a time, already zero, where libjpeg's arrays (given back after each file) came
//   4 KiB at a time, each page a fault, and were zeroed once more;
// - for a file of a single scan, one row of MCUs at a time: each row of blocks is whole once its
//   row of MCUs is decoded, and is handed on then, its memory used for the next. If libjpeg ever
//   asks for the rows in another order, the reading stops as damage, so no row goes unseen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "lossless/LibjpegErrors.h"

// Receives a row of a component's blocks once decoded: width blocks of 64 coefficients, valid
// only during the call. It is called from within libjpeg, so it must not throw.
using BlockRowReceiver =
    std::function<void(int component, uint32_t row, const int16_t* blocks, uint32_t width)>;

class BlockArrays {
public:
    // The whole picture, for a decompressor whose header is read, before
    // jpeg_read_coefficients.
    explicit BlockArrays(jpeg_decompress_struct& info);
    // A row of MCUs at a time, for a decompressor whose header is read, of a file of one scan
    // (!jpeg_has_multiple_scans), before jpeg_read_coefficients. receive must outlive this.
    BlockArrays(jpeg_decompress_struct& info, const BlockRowReceiver& receive);
    ~BlockArrays();
    BlockArrays(const BlockArrays&) = delete;
    BlockArrays& operator=(const BlockArrays&) = delete;

    // Hands on the rows still held, once jpeg_read_coefficients has returned.
    void finish();

private:
    struct Array;
    BlockArrays(jpeg_decompress_struct& info, const BlockRowReceiver* receive);
    static jvirt_barray_ptr request(j_common_ptr info, int pool, boolean preZero,
                                    JDIMENSION blocksPerRow, JDIMENSION rowCount,
                                    JDIMENSION rowsAtOnce);
    static void realize(j_common_ptr info);
    static JBLOCKARRAY access(j_common_ptr info, jvirt_barray_ptr array, JDIMENSION startRow,
                              JDIMENSION rowCount, boolean writable);
    void allocateWhole(j_common_ptr info);
    JBLOCKARRAY nextRows(j_common_ptr info, Array& array, JDIMENSION startRow, JDIMENSION rowCount,
                         boolean writable);
    void handOn(const Array& array) const;

    jpeg_decompress_struct& info_;
    const BlockRowReceiver* receive_;  // none for the whole picture
    Array* arrays_[MAX_COMPONENTS] = {};
    int arrayCount_ = 0;
    void* memory_ = nullptr;  // the whole picture's
    // The memory manager's own methods, for any array that is not one of these.
    void (*libraryRealize_)(j_common_ptr);
    JBLOCKARRAY (*libraryAccess_)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean);
};
