#include "lossless/StreamedBlocks.h"

#include <jerror.h>

#include <cstdlib>
#include <cstring>

// One component's rows of blocks, as many as libjpeg asks for at once: one row of MCUs.
struct StreamedBlocks::Array {
    int component;
    JDIMENSION blocksPerRow, rowsAtOnce;
    JBLOCKARRAY rows;
    JDIMENSION firstRow;  // the picture's row that rows[0] holds
    bool holding;         // false until libjpeg first asks
};

namespace {

[[noreturn]] void stopReading(j_common_ptr info) {
    info->err->msg_code = JERR_BAD_VIRTUAL_ACCESS;
    (*info->err->error_exit)(info);
    std::abort();  // error_exit does not return
}

}  // namespace

StreamedBlocks::StreamedBlocks(jpeg_decompress_struct& info, const BlockRowReceiver& receive)
    : info_(info), receive_(receive), libraryAccess_(info.mem->access_virt_barray) {
    info.client_data = this;
    info.mem->request_virt_barray = request;
    info.mem->access_virt_barray = access;
}

// libjpeg asks for one array a component, in the components' order (jdcoefct.c).
jvirt_barray_ptr StreamedBlocks::request(j_common_ptr info, int pool, boolean,
                                         JDIMENSION blocksPerRow, JDIMENSION,
                                         JDIMENSION rowsAtOnce) {
    auto* streamed = static_cast<StreamedBlocks*>(info->client_data);
    if (streamed->arrayCount_ == MAX_COMPONENTS) {
        stopReading(info);
    }
    auto* array = static_cast<Array*>((*info->mem->alloc_small)(info, pool, sizeof(Array)));
    *array = Array{streamed->arrayCount_,
                   blocksPerRow,
                   rowsAtOnce,
                   (*info->mem->alloc_barray)(info, pool, blocksPerRow, rowsAtOnce),
                   0,
                   false};
    streamed->arrays_[streamed->arrayCount_++] = array;
    return reinterpret_cast<jvirt_barray_ptr>(array);
}

// A single scan writes each row of MCUs once, top to bottom; asked for the next one, the rows
// held are whole. Asked for the same one again, the decoder takes up a row it had to leave.
JBLOCKARRAY StreamedBlocks::access(j_common_ptr info, jvirt_barray_ptr asked, JDIMENSION startRow,
                                   JDIMENSION rowCount, boolean writable) {
    auto* streamed = static_cast<StreamedBlocks*>(info->client_data);
    for (int a = 0; a < streamed->arrayCount_; ++a) {
        Array& array = *streamed->arrays_[a];
        if (asked != reinterpret_cast<jvirt_barray_ptr>(&array)) {
            continue;
        }
        bool next = array.holding ? startRow == array.firstRow + array.rowsAtOnce : startRow == 0;
        if (!writable || rowCount > array.rowsAtOnce || (!next && startRow != array.firstRow)) {
            stopReading(info);
        }
        if (next) {
            if (array.holding) {
                streamed->handOn(array);
            }
            for (JDIMENSION row = 0; row < array.rowsAtOnce; ++row) {
                std::memset(array.rows[row], 0, array.blocksPerRow * sizeof(JBLOCK));
            }
            array.firstRow = startRow;
            array.holding = true;
        }
        return array.rows;
    }
    return streamed->libraryAccess_(info, asked, startRow, rowCount, writable);
}

void StreamedBlocks::handOn(const Array& array) const {
    const jpeg_component_info& component = info_.comp_info[array.component];
    for (JDIMENSION row = 0; row < array.rowsAtOnce; ++row) {
        if (array.firstRow + row < component.height_in_blocks) {
            receive_(array.component, array.firstRow + row, array.rows[row][0],
                     component.width_in_blocks);
        }
    }
}

void StreamedBlocks::finish() {
    for (int a = 0; a < arrayCount_; ++a) {
        if (arrays_[a]->holding) {
            handOn(*arrays_[a]);
        }
    }
}
