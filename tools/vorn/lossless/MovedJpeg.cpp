#include "lossless/MovedJpeg.h"

#include <jerror.h>

#include <new>
#include <utility>

namespace {

using BlockAccess = JBLOCKARRAY (*)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION,
                                    boolean);

// How each coefficient of a moved block comes from its source block, found by moving a block
// of the coefficients' own places as the picture moves: transposed, then each reversed axis
// turning its odd frequencies' basis functions over.
struct BlockMove {
    uint8_t from[DCTSIZE2];
    int16_t sign[DCTSIZE2];
};

BlockMove blockMoveFor(const LosslessMove& move) {
    BlockMove block;
    for (int k = 0; k < DCTSIZE2; ++k) {
        block.from[k] = uint8_t(k);
        block.sign[k] = 1;
    }
    for (int row = 0; move.transposes && row < DCTSIZE; ++row) {
        for (int column = row + 1; column < DCTSIZE; ++column) {
            std::swap(block.from[row * DCTSIZE + column], block.from[column * DCTSIZE + row]);
        }
    }
    for (int k = 0; k < DCTSIZE2; ++k) {
        bool oddAcross = k % DCTSIZE % 2 == 1, oddDown = k / DCTSIZE % 2 == 1;
        if ((move.flipsAcross && oddAcross) != (move.flipsDown && oddDown)) {
            block.sign[k] = -1;
        }
    }
    return block;
}

// One component as the encoder asks for it: the rows of its moved blocks, each made from the
// input's blocks when asked for, into room for the rows of one MCU.
struct MovedComponent {
    std::vector<const int16_t*> sourceRows;  // the input's, top to bottom
    uint32_t width = 0, height = 0;          // moved, in blocks
    std::vector<JCOEF> made;
    std::vector<JBLOCKROW> madeRows;
};

struct MovedPicture {
    LosslessMove move;
    BlockMove block;
    std::vector<MovedComponent> components;
    bool misMoves = false;
    // The memory manager's own access, for any array that is not one of these components.
    BlockAccess libraryAccess = nullptr;
};

// Makes the moved row: before its flips, a row of the input, or with a transposition a column.
void makeRow(const MovedPicture& picture, const MovedComponent& component, uint32_t row,
             JBLOCKROW blocks) {
    const LosslessMove& move = picture.move;
    const BlockMove& block = picture.block;
    uint32_t line = move.flipsDown ? component.height - 1 - row : row;
    for (uint32_t k = 0; k < component.width; ++k) {
        uint32_t along = move.flipsAcross ? component.width - 1 - k : k;
        const int16_t* source = move.transposes
                                    ? component.sourceRows[along] + DCTSIZE2 * size_t(line)
                                    : component.sourceRows[line] + DCTSIZE2 * size_t(along);
        JCOEF* moved = blocks[k];
        if (move.transposes) {
            for (int i = 0; i < DCTSIZE2; ++i) {
                moved[i] = JCOEF(source[block.from[i]] * block.sign[i]);
            }
        } else {
            for (int i = 0; i < DCTSIZE2; ++i) {
                moved[i] = JCOEF(source[i] * block.sign[i]);
            }
        }
    }
}

jvirt_barray_ptr arrayOf(MovedComponent& component) {
    return reinterpret_cast<jvirt_barray_ptr>(&component);
}

// The encoder's access to its coefficient arrays (jctrans.c reads each MCU row of a component
// once a scan, never writing): the moved rows asked for, made now.
JBLOCKARRAY accessMoved(j_common_ptr info, jvirt_barray_ptr array, JDIMENSION startRow,
                        JDIMENSION rowCount, boolean writable) {
    auto* picture = static_cast<MovedPicture*>(info->client_data);
    for (MovedComponent& component : picture->components) {
        if (array != arrayOf(component)) {
            continue;
        }
        if (writable || rowCount > component.madeRows.size()) {
            info->err->msg_code = JERR_BAD_VIRTUAL_ACCESS;
            (*info->err->error_exit)(info);
        }
        for (JDIMENSION i = 0; i < rowCount && startRow + i < component.height; ++i) {
            makeRow(*picture, component, startRow + i, component.madeRows[i]);
        }
        if (picture->misMoves && startRow == 0 && &component == &picture->components[0]) {
            component.madeRows[0][0][1] += 1;
        }
        return component.madeRows.data();
    }
    return picture->libraryAccess(info, array, startRow, rowCount, writable);
}

std::vector<MovedComponent> movedComponents(const JpegCoefficients& input,
                                            const LosslessMove& move) {
    const JpegFrame& frame = input.frame();
    std::vector<MovedComponent> components(frame.components.size());
    for (size_t c = 0; c < components.size(); ++c) {
        const JpegComponent& source = frame.components[c];
        MovedComponent& moved = components[c];
        moved.sourceRows = input.blockRows(int(c));
        moved.width = move.transposes ? source.heightInBlocks : source.widthInBlocks;
        moved.height = move.transposes ? source.widthInBlocks : source.heightInBlocks;
        size_t rows = size_t(move.transposes ? source.horizontalSampling : source.verticalSampling);
        moved.made.resize(rows * moved.width * DCTSIZE2);
        for (size_t row = 0; row < rows; ++row) {
            moved.madeRows.push_back(
                reinterpret_cast<JBLOCKROW>(moved.made.data() + row * moved.width * DCTSIZE2));
        }
    }
    return components;
}

// The encoder's output: the file, grown by doubling from its first guess.
struct FileDestination {
    jpeg_destination_mgr library;
    std::vector<uint8_t>* file;
};

void startFile(j_compress_ptr info) {
    auto* destination = reinterpret_cast<FileDestination*>(info->dest);
    destination->library.next_output_byte = destination->file->data();
    destination->library.free_in_buffer = destination->file->size();
}

boolean growFile(j_compress_ptr info) {
    auto* destination = reinterpret_cast<FileDestination*>(info->dest);
    std::vector<uint8_t>& file = *destination->file;
    size_t used = file.size();
    bool grown = true;
    try {
        file.resize(2 * used);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown) {
        info->err->msg_code = JERR_OUT_OF_MEMORY;
        (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
    }
    destination->library.next_output_byte = file.data() + used;
    destination->library.free_in_buffer = file.size() - used;
    return TRUE;
}

void endFile(j_compress_ptr info) {
    auto* destination = reinterpret_cast<FileDestination*>(info->dest);
    destination->file->resize(destination->file->size() - destination->library.free_in_buffer);
}

// What a transposition changes in the frame, as jpegtran changes it: the size, each component's
// sampling and every quantisation table.
void transposeFrame(jpeg_compress_struct& info) {
    std::swap(info.image_width, info.image_height);
    for (int c = 0; c < info.num_components; ++c) {
        std::swap(info.comp_info[c].h_samp_factor, info.comp_info[c].v_samp_factor);
    }
    for (JQUANT_TBL* table : info.quant_tbl_ptrs) {
        for (int row = 0; table != nullptr && row < DCTSIZE; ++row) {
            for (int column = 0; column < row; ++column) {
                std::swap(table->quantval[row * DCTSIZE + column],
                          table->quantval[column * DCTSIZE + row]);
            }
        }
    }
}

// The frame, tables and scans jpegtran writes for the move. The input's own JFIF or Adobe
// segment is among its markers, as it was, so libjpeg writes none of its own.
void setUpFrame(jpeg_compress_struct& info, const JpegCoefficients& input, const LosslessMove& move,
                bool progressive) {
    jpeg_copy_critical_parameters(&input.decompressor(), &info);
    if (move.transposes) {
        transposeFrame(info);
    }
    info.write_JFIF_header = FALSE;
    info.write_Adobe_marker = FALSE;
    if (progressive) {
        jpeg_simple_progression(&info);
    }
}

bool framesAgree(const jpeg_compress_struct& info, const std::vector<MovedComponent>& moved) {
    for (size_t c = 0; c < moved.size(); ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        if (component.width_in_blocks != moved[c].width ||
            component.height_in_blocks != moved[c].height ||
            size_t(component.v_samp_factor) != moved[c].madeRows.size()) {
            return false;
        }
    }
    return true;
}

struct Encoder {
    jpeg_compress_struct info = {};
    LibjpegErrors errors;
    bool created = false;

    ~Encoder() {
        if (created) {
            jpeg_destroy_compress(&info);
        }
    }
};

}  // namespace

std::vector<uint8_t> movedJpeg(const JpegCoefficients& input, const LosslessMove& move,
                               const std::vector<JpegMarker>& markers,
                               const MovedJpegWriting& writing) {
    MovedPicture picture;
    picture.move = move;
    picture.block = blockMoveFor(move);
    picture.components = movedComponents(input, move);
    picture.misMoves = writing.putsOneCoefficientWrong;
    std::vector<jvirt_barray_ptr> arrays;
    for (MovedComponent& component : picture.components) {
        arrays.push_back(arrayOf(component));
    }
    std::vector<uint8_t> file(writing.sizeGuess + 1);
    FileDestination destination = {{}, &file};
    destination.library.init_destination = startFile;
    destination.library.empty_output_buffer = growFile;
    destination.library.term_destination = endFile;

    Encoder encoder;
    jpeg_compress_struct& info = encoder.info;
    info.err = encoder.errors.manager();
    bool agreed = true;
    bool written = guarded(encoder.errors, [&] {
        jpeg_create_compress(&info);
        encoder.created = true;
        info.dest = &destination.library;
        setUpFrame(info, input, move, writing.progressive);
        jpeg_write_coefficients(&info, arrays.data());
        agreed = framesAgree(info, picture.components);
        if (!agreed) {
            return;
        }
        for (const JpegMarker& marker : markers) {
            jpeg_write_marker(&info, marker.code,
                              reinterpret_cast<const JOCTET*>(marker.data.data()),
                              unsigned(marker.data.size()));
        }
        info.client_data = &picture;
        picture.libraryAccess = info.mem->access_virt_barray;
        info.mem->access_virt_barray = accessMoved;
        jpeg_finish_compress(&info);
    });
    if (!written) {
        throw encoder.errors.fault();
    }
    if (!agreed) {
        throw JpegFault{JpegFault::damaged, "the moved frame is not the input's moved"};
    }
    return file;
}
