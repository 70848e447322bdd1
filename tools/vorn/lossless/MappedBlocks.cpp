/*
 * Replaces three of libjpeg's memory manager methods with its own, which find their object through
 * client_data. A request only records an array's dimensions; realizing adds them up, makes the
 * mapping and points the rows into it; access then hands out those row pointers without copying. A
 * request after the mapping exists, or an access before it does, ends the reading through
 * error_exit.
 */
#include "lossless/MappedBlocks.h"

#include <jerror.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

// One component's blocks, row after row, in the mapping.
struct MappedBlocks::Array {
    JDIMENSION blocksPerRow, rowCount;
    JBLOCKARRAY rows;  // a pointer to each row, once realized
};

namespace {

constexpr size_t hugePage = size_t(2) << 20;

[[noreturn]] void stopReading(j_common_ptr info, int code) {
    info->err->msg_code = code;
    (*info->err->error_exit)(info);
    std::abort();  // error_exit does not return
}

}  // namespace

MappedBlocks::MappedBlocks(jpeg_decompress_struct& info)
    : libraryRealize_(info.mem->realize_virt_arrays), libraryAccess_(info.mem->access_virt_barray) {
    info.client_data = this;
    info.mem->request_virt_barray = request;
    info.mem->realize_virt_arrays = realize;
    info.mem->access_virt_barray = access;
}

MappedBlocks::~MappedBlocks() {
    if (mapping_ != nullptr) {
        munmap(mapping_, mappedBytes_);
    }
}

jvirt_barray_ptr MappedBlocks::request(j_common_ptr info, int pool, boolean,
                                       JDIMENSION blocksPerRow, JDIMENSION rowCount, JDIMENSION) {
    auto* mapped = static_cast<MappedBlocks*>(info->client_data);
    if (mapped->arrayCount_ == MAX_COMPONENTS || mapped->mapping_ != nullptr) {
        stopReading(info, JERR_BAD_VIRTUAL_ACCESS);
    }
    // Taken from libjpeg's pool, so libjpeg frees it; the handle returned is just its address,
    // which access compares.
    auto* array = static_cast<Array*>((*info->mem->alloc_small)(info, pool, sizeof(Array)));
    *array = Array{blocksPerRow, rowCount, nullptr};
    mapped->arrays_[mapped->arrayCount_++] = array;
    return reinterpret_cast<jvirt_barray_ptr>(array);
}

// One mapping for every array, aligned to a huge page; fresh pages are zero, as libjpeg asks.
void MappedBlocks::realize(j_common_ptr info) {
    auto* mapped = static_cast<MappedBlocks*>(info->client_data);
    // The library's own realize still runs, for arrays that were not requested through this class.
    mapped->libraryRealize_(info);
    size_t bytes = 0;
    for (int a = 0; a < mapped->arrayCount_; ++a) {
        const Array& array = *mapped->arrays_[a];
        bytes += size_t(array.blocksPerRow) * array.rowCount * sizeof(JBLOCK);
    }
    if (bytes == 0 || mapped->mapping_ != nullptr) {
        return;
    }
    // The extra huge page leaves room to round the start up: a mapping at 0x101000 starts its
    // blocks at 0x200000, skipping 0xff000 bytes, always less than the 2 MiB added.
    size_t length = bytes + hugePage;
    void* mapping =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        stopReading(info, JERR_OUT_OF_MEMORY);
    }
    // Recorded before alloc_large below, which can leave through error_exit; the destructor then
    // still unmaps it. It needs the address mmap gave, not the rounded one.
    mapped->mapping_ = mapping;
    mapped->mappedBytes_ = length;
    auto start = (reinterpret_cast<uintptr_t>(mapping) + hugePage - 1) & ~(hugePage - 1);
    madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);  // a wish: 4 KiB pages serve too
    auto* block = reinterpret_cast<JBLOCK*>(start);
    for (int a = 0; a < mapped->arrayCount_; ++a) {
        Array& array = *mapped->arrays_[a];
        array.rows = static_cast<JBLOCKARRAY>((*info->mem->alloc_large)(
            info, JPOOL_IMAGE, size_t(array.rowCount) * sizeof(JBLOCKROW)));
        for (JDIMENSION row = 0; row < array.rowCount; ++row) {
            array.rows[row] = block;
            block += array.blocksPerRow;
        }
    }
}

JBLOCKARRAY MappedBlocks::access(j_common_ptr info, jvirt_barray_ptr asked, JDIMENSION startRow,
                                 JDIMENSION rowCount, boolean writable) {
    auto* mapped = static_cast<MappedBlocks*>(info->client_data);
    for (int a = 0; a < mapped->arrayCount_; ++a) {
        Array& array = *mapped->arrays_[a];
        if (asked != reinterpret_cast<jvirt_barray_ptr>(&array)) {
            continue;
        }
        // With 6 rows, 2 from row 4 are allowed and 2 from row 5 are refused.
        if (array.rows == nullptr || startRow + rowCount > array.rowCount) {
            stopReading(info, JERR_BAD_VIRTUAL_ACCESS);
        }
        // The flag writable needs no handling here, as every row stays in memory and none is
        // written back.
        return array.rows + startRow;
    }
    return mapped->libraryAccess_(info, asked, startRow, rowCount, writable);
}
