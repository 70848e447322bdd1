/*
 * Runs libjpeg over one JPEG held in memory and copies out its frame and markers, while the
 * coefficient blocks stay with the decoder. Both constructors go through decode, which reads the
 * header alone, keeps the whole picture, or passes rows to a receiver as they come. The reading
 * calls run inside guarded, and a stop becomes a thrown JpegFault once they have ended. blockRows
 * later asks the same decompressor for its arrays, so the pointers it returns are good only while
 * this object lives.
 */
#include "lossless/JpegCoefficients.h"

#include <optional>
#include <stdexcept>
#include <utility>

struct JpegCoefficients::Decoder {
    jpeg_decompress_struct info = {};
    LibjpegErrors errors;
    // Set only after jpeg_create_decompress has returned, so the destructor leaves alone a
    // decompressor whose creation was stopped.
    bool created = false;
    jvirt_barray_ptr* arrays = nullptr;  // every component's blocks, once read whole
    // The arrays' memory: a row of MCUs for a single scan handed on, else the whole picture.
    std::optional<BlockArrays> blocks;
    bool streamed = false;

    // libjpeg is destroyed in the body, while errors and blocks still exist: members are destroyed
    // only after it.
    ~Decoder() {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
    }
};

namespace {

JpegFrame frameOf(const jpeg_decompress_struct& info, bool readWhole) {
    JpegFrame frame;
    frame.width = info.image_width;
    frame.height = info.image_height;
    frame.colourSpace = int(info.jpeg_color_space);
    frame.precision = info.data_precision;
    frame.progressive = info.progressive_mode;
    frame.largestHorizontalSampling = info.max_h_samp_factor;
    frame.largestVerticalSampling = info.max_v_samp_factor;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        JpegComponent read = {};
        read.id = component.component_id;
        read.horizontalSampling = component.h_samp_factor;
        read.verticalSampling = component.v_samp_factor;
        read.widthInBlocks = component.width_in_blocks;
        read.heightInBlocks = component.height_in_blocks;
        // Read whole, each component holds the table its scans were decoded with; from the
        // header alone, the frame's table number, which libjpeg checks only at a scan.
        int number = component.quant_tbl_no;
        // The number comes from the file, so it is checked before it indexes quant_tbl_ptrs.
        // Without a table, the quantisation stays all zero from the initialiser above.
        bool named = number >= 0 && number < NUM_QUANT_TBLS;
        const JQUANT_TBL* table = readWhole ? component.quant_table
                                  : named   ? info.quant_tbl_ptrs[number]
                                            : nullptr;
        for (int k = 0; table != nullptr && k < 64; ++k) {
            read.quantisation[k] = table->quantval[k];
        }
        frame.components.push_back(read);
    }
    return frame;
}

std::vector<JpegMarker> markersOf(const jpeg_decompress_struct& info) {
    std::vector<JpegMarker> markers;
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr;
         marker = marker->next) {
        markers.push_back(JpegMarker{
            marker->marker,
            std::string(reinterpret_cast<const char*>(marker->data), marker->data_length)});
    }
    return markers;
}

// Division drops the remainder, so multiple - 1 is added first: 5 with a multiple of 2 gives 6 / 2
// * 2 = 6, and 6 gives 7 / 2 * 2 = 6. The multiple must not be 0.
uint64_t roundedUp(uint64_t value, uint64_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

}  // namespace

uint32_t JpegFrame::mcuWidth() const {
    // A single component is coded one block at a time, whatever its sampling says.
    return components.size() == 1 ? 8 : uint32_t(8 * largestHorizontalSampling);
}

uint32_t JpegFrame::mcuHeight() const {
    return components.size() == 1 ? 8 : uint32_t(8 * largestVerticalSampling);
}

JpegCoefficients::JpegCoefficients(const uint8_t* bytes, size_t size, Reach reach)
    : decoder_(std::make_unique<Decoder>()) {
    decode(bytes, size, reach, nullptr);
}

JpegCoefficients::JpegCoefficients(const uint8_t* bytes, size_t size,
                                   const BlockRowReceiver& receive)
    : decoder_(std::make_unique<Decoder>()) {
    decode(bytes, size, Reach::whole, &receive);
    // A streamed file's rows were already handed on during decode, and blockRows would throw for
    // it.
    if (decoder_->streamed) {
        return;
    }
    // Here the receiver gets all of one component's rows, top to bottom, before the next
    // component's first.
    for (size_t c = 0; c < frame_.components.size(); ++c) {
        std::vector<const int16_t*> rows = blockRows(int(c));
        for (uint32_t row = 0; row < rows.size(); ++row) {
            receive(int(c), row, rows[row], frame_.components[c].widthInBlocks);
        }
    }
}

void JpegCoefficients::decode(const uint8_t* bytes, size_t size, Reach reach,
                              const BlockRowReceiver* receive) {
    Decoder& decoder = *decoder_;
    jpeg_decompress_struct& info = decoder.info;
    info.err = decoder.errors.manager();
    bool read = guarded(decoder.errors, [&] {
        jpeg_create_decompress(&info);
        decoder.created = true;
        jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
        // Markers must be asked for before jpeg_read_header, which passes those ahead of the first
        // scan. A segment's length has 16 bits, so a limit of 0xffff cuts none short.
        for (int app = 0; app < 16; ++app) {
            jpeg_save_markers(&info, JPEG_APP0 + app, 0xffff);
        }
        jpeg_save_markers(&info, JPEG_COM, 0xffff);
        jpeg_read_header(&info, TRUE);
        // Known only once the header is read. With several scans, a later one may still refine a
        // block or bring another component, so such a file is kept whole until its end.
        decoder.streamed = receive != nullptr && !jpeg_has_multiple_scans(&info);
        if (decoder.streamed) {
            decoder.blocks.emplace(info, *receive);
        } else if (reach == Reach::whole) {
            decoder.blocks.emplace(info);
        }
        if (reach == Reach::whole) {
            // Reads up to the end-of-image marker. The arrays live until the decoder is
            // destroyed: jpeg_finish_decompress would free them.
            decoder.arrays = jpeg_read_coefficients(&info);
        }
        if (decoder.streamed) {
            decoder.blocks->finish();
        }
    });
    // decoder_ is already built when this throws out of a constructor, so its destructor still
    // releases libjpeg's memory. The frame and markers are copied only afterwards, outside
    // guarded, where no jump can skip the destructors of their vectors and strings.
    if (!read) {
        throw decoder.errors.fault();
    }
    frame_ = frameOf(info, reach == Reach::whole);
    markers_ = markersOf(info);
}

JpegCoefficients::~JpegCoefficients() = default;

uint64_t JpegCoefficients::coefficientBytes() const {
    uint64_t bytes = 0;
    for (const JpegComponent& component : frame_.components) {
        // A component 5 blocks wide and 3 high with 2x2 sampling is padded to 6 by 4 blocks, at
        // 128 bytes each: 3072 bytes. The header gives all of these numbers, so the need is known
        // before any block is read.
        bytes += roundedUp(component.widthInBlocks, uint64_t(component.horizontalSampling)) *
                 roundedUp(component.heightInBlocks, uint64_t(component.verticalSampling)) *
                 sizeof(JBLOCK);
    }
    return bytes;
}

std::vector<const int16_t*> JpegCoefficients::blockRows(int component) const {
    Decoder& decoder = *decoder_;
    if (decoder.streamed) {
        throw std::logic_error("the rows of a file read row by row are not kept");
    }
    // Sized before guarded begins, so that a jump out of libjpeg's calls does not pass over the
    // vector's construction.
    std::vector<const int16_t*> rows(frame_.components[size_t(component)].heightInBlocks);
    // The arrays are held whole in memory, so the rows stay where libjpeg first hands them out.
    bool read = guarded(decoder.errors, [&] {
        for (uint32_t row = 0; row < rows.size(); ++row) {
            JBLOCKARRAY blocks = (*decoder.info.mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(&decoder.info), decoder.arrays[component], row, 1,
                FALSE);
            // The first coefficient of the row's first block. The blocks of a row lie one after
            // another, so block n starts 64 * n coefficients further on.
            rows[row] = blocks[0][0];
        }
    });
    if (!read) {
        throw decoder.errors.fault();
    }
    return rows;
}

jpeg_decompress_struct& JpegCoefficients::decompressor() const { return decoder_->info; }
