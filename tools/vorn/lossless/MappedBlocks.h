// The whole picture's coefficient arrays for libjpeg's decompressor in memory mapped for them,
// with transparent huge pages asked for: the kernel then hands the arrays over 2 MiB at a time,
// already zero, where libjpeg's own would be faulted in 4 KiB at a time and zeroed once more;
// that cost about as much as decoding the input. They take the place of libjpeg's arrays
// through its memory manager's methods, and are given back when this is destroyed.
#pragma once

#include <cstddef>

#include "lossless/LibjpegErrors.h"

class MappedBlocks {
public:
    // For a decompressor whose header is read, before jpeg_read_coefficients.
    explicit MappedBlocks(jpeg_decompress_struct& info);
    ~MappedBlocks();
    MappedBlocks(const MappedBlocks&) = delete;
    MappedBlocks& operator=(const MappedBlocks&) = delete;

private:
    struct Array;
    static jvirt_barray_ptr request(j_common_ptr info, int pool, boolean preZero,
                                    JDIMENSION blocksPerRow, JDIMENSION rowCount,
                                    JDIMENSION rowsAtOnce);
    static void realize(j_common_ptr info);
    static JBLOCKARRAY access(j_common_ptr info, jvirt_barray_ptr array, JDIMENSION startRow,
                              JDIMENSION rowCount, boolean writable);

    Array* arrays_[MAX_COMPONENTS] = {};
    int arrayCount_ = 0;
    void* mapping_ = nullptr;
    size_t mappedBytes_ = 0;
    void (*libraryRealize_)(j_common_ptr);
    JBLOCKARRAY (*libraryAccess_)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean);
};
