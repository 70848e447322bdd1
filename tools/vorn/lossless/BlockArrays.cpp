#include "lossless/BlockArrays.h"

#include <jerror.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// One component's blocks: every row once realized, or as many as libjpeg asks for at once.
struct BlockArrays::Array {
    int component;
    JDIMENSION blocksPerRow, rowCount, rowsAtOnce;
    JBLOCKARRAY rows;     // a pointer to each row held
    JDIMENSION firstRow;  // the picture's row that rows[0] holds, when streamed
    bool holding;         // false until libjpeg first asks, when streamed
};

namespace {

constexpr uintptr_t pageSize = 4096;

[[noreturn]] void stopReading(j_common_ptr info, int code) {
    info->err->msg_code = code;
    (*info->err->error_exit)(info);
    std::abort();  // error_exit does not return
}

}  // namespace

BlockArrays::BlockArrays(jpeg_decompress_struct& info) : BlockArrays(info, nullptr) {}

BlockArrays::BlockArrays(jpeg_decompress_struct& info, const BlockRowReceiver& receive)
    : BlockArrays(info, &receive) {}

BlockArrays::BlockArrays(jpeg_decompress_struct& info, const BlockRowReceiver* receive)
    : info_(info),
      receive_(receive),
      libraryRealize_(info.mem->realize_virt_arrays),
      libraryAccess_(info.mem->access_virt_barray) {
    info.client_data = this;
    info.mem->request_virt_barray = request;
    info.mem->realize_virt_arrays = realize;
    info.mem->access_virt_barray = access;
}

BlockArrays::~BlockArrays() { std::free(memory_); }

// libjpeg asks for one array a component, in the components' order (jdcoefct.c).
jvirt_barray_ptr BlockArrays::request(j_common_ptr info, int pool, boolean, JDIMENSION blocksPerRow,
                                      JDIMENSION rowCount, JDIMENSION rowsAtOnce) {
    auto* arrays = static_cast<BlockArrays*>(info->client_data);
    if (arrays->arrayCount_ == MAX_COMPONENTS || arrays->memory_ != nullptr) {
        stopReading(info, JERR_BAD_VIRTUAL_ACCESS);
    }
    auto* array = static_cast<Array*>((*info->mem->alloc_small)(info, pool, sizeof(Array)));
    *array = Array{arrays->arrayCount_, blocksPerRow, rowCount, rowsAtOnce, nullptr, 0, false};
    if (arrays->receive_ != nullptr) {
        array->rows = (*info->mem->alloc_barray)(info, pool, blocksPerRow, rowsAtOnce);
    }
    arrays->arrays_[arrays->arrayCount_++] = array;
    return reinterpret_cast<jvirt_barray_ptr>(array);
}

void BlockArrays::realize(j_common_ptr info) {
    auto* arrays = static_cast<BlockArrays*>(info->client_data);
    arrays->libraryRealize_(info);
    if (arrays->receive_ == nullptr && arrays->memory_ == nullptr) {
        arrays->allocateWhole(info);
    }
}

// One block for every array, from calloc, which maps a block this large afresh and so needs
// not zero it; the huge pages are asked for before anything touches it.
void BlockArrays::allocateWhole(j_common_ptr info) {
    size_t bytes = 0;
    for (int a = 0; a < arrayCount_; ++a) {
        bytes += size_t(arrays_[a]->blocksPerRow) * arrays_[a]->rowCount * sizeof(JBLOCK);
    }
    if (bytes == 0) {
        return;
    }
    memory_ = std::calloc(1, bytes);
    if (memory_ == nullptr) {
        stopReading(info, JERR_OUT_OF_MEMORY);
    }
    auto start = reinterpret_cast<uintptr_t>(memory_);
    uintptr_t firstPage = (start + pageSize - 1) & ~(pageSize - 1);
    uintptr_t endPage = (start + bytes) & ~(pageSize - 1);
    if (endPage > firstPage) {
        // A wish: 4 KiB pages serve too.
        madvise(reinterpret_cast<void*>(firstPage), endPage - firstPage, MADV_HUGEPAGE);
    }
    auto* block = static_cast<JBLOCK*>(memory_);
    for (int a = 0; a < arrayCount_; ++a) {
        Array& array = *arrays_[a];
        array.rows = static_cast<JBLOCKARRAY>((*info->mem->alloc_large)(
            info, JPOOL_IMAGE, size_t(array.rowCount) * sizeof(JBLOCKROW)));
        for (JDIMENSION row = 0; row < array.rowCount; ++row) {
            array.rows[row] = block;
            block += array.blocksPerRow;
        }
    }
}

JBLOCKARRAY BlockArrays::access(j_common_ptr info, jvirt_barray_ptr asked, JDIMENSION startRow,
                                JDIMENSION rowCount, boolean writable) {
    auto* arrays = static_cast<BlockArrays*>(info->client_data);
    for (int a = 0; a < arrays->arrayCount_; ++a) {
        Array& array = *arrays->arrays_[a];
        if (asked != reinterpret_cast<jvirt_barray_ptr>(&array)) {
            continue;
        }
        if (arrays->receive_ != nullptr) {
            return arrays->nextRows(info, array, startRow, rowCount, writable);
        }
        if (array.rows == nullptr || startRow + rowCount > array.rowCount) {
            stopReading(info, JERR_BAD_VIRTUAL_ACCESS);
        }
        return array.rows + startRow;
    }
    return arrays->libraryAccess_(info, asked, startRow, rowCount, writable);
}

// A single scan writes each row of MCUs once, top to bottom; asked for the next one, the rows
// held are whole. Asked for the same one again, the decoder takes up a row it had to leave.
JBLOCKARRAY BlockArrays::nextRows(j_common_ptr info, Array& array, JDIMENSION startRow,
                                  JDIMENSION rowCount, boolean writable) {
    bool next = array.holding ? startRow == array.firstRow + array.rowsAtOnce : startRow == 0;
    if (!writable || rowCount > array.rowsAtOnce || (!next && startRow != array.firstRow)) {
        stopReading(info, JERR_BAD_VIRTUAL_ACCESS);
    }
    if (next) {
        if (array.holding) {
            handOn(array);
        }
        for (JDIMENSION row = 0; row < array.rowsAtOnce; ++row) {
            std::memset(array.rows[row], 0, array.blocksPerRow * sizeof(JBLOCK));
        }
        array.firstRow = startRow;
        array.holding = true;
    }
    return array.rows;
}

void BlockArrays::handOn(const Array& array) const {
    const jpeg_component_info& component = info_.comp_info[array.component];
    for (JDIMENSION row = 0; row < array.rowsAtOnce; ++row) {
        if (array.firstRow + row < component.height_in_blocks) {
            (*receive_)(array.component, array.firstRow + row, array.rows[row][0],
                        component.width_in_blocks);
        }
    }
}

void BlockArrays::finish() {
    for (int a = 0; receive_ != nullptr && a < arrayCount_; ++a) {
        if (arrays_[a]->holding) {
            handOn(*arrays_[a]);
        }
    }
}
