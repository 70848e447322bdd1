#include "repairs/JpegCodedData.h"

#include <csetjmp>
#include <cstdio>  // before libjpeg's headers, which use FILE
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// libjpeg's state for one check. libjpeg's own errors jump back to the check, so nothing that
// the jump could pass over has a destructor: libjpeg's memory is its own, freed as it ends.
struct Check {
    jpeg_decompress_struct decompress;
    jpeg_error_mgr errors;
    jpeg_source_mgr source;
    const ReadMore* read;
    JOCTET buffer[1 << 16];
    std::jmp_buf failed;
    char message[JMSG_LENGTH_MAX];
};

Check& checkOf(j_common_ptr common) { return *static_cast<Check*>(common->client_data); }

[[noreturn]] void onError(j_common_ptr common) {
    Check& check = checkOf(common);
    common->err->format_message(common, check.message);
    std::longjmp(check.failed, 1);
}

// A warning is a failure too: a segment that decodes with one is not what was written.
void onMessage(j_common_ptr common, int level) {
    if (level < 0) {
        onError(common);
    }
}

void startSource(j_decompress_ptr) {}

boolean fillSource(j_decompress_ptr decompress) {
    Check& check = checkOf(reinterpret_cast<j_common_ptr>(decompress));
    int64_t got = (*check.read)(check.buffer, sizeof check.buffer);
    if (got <= 0) {
        // As libjpeg's own sources do: a fake end marker, after the warning that fails the check.
        WARNMS(decompress, JWRN_JPEG_EOF);
        check.buffer[0] = 0xFF;
        check.buffer[1] = JPEG_EOI;
        got = 2;
    }
    check.source.next_input_byte = check.buffer;
    check.source.bytes_in_buffer = size_t(got);
    return TRUE;
}

void skipSource(j_decompress_ptr decompress, long count) {
    jpeg_source_mgr& source = *decompress->src;
    if (count <= 0) {
        return;
    }
    while (count > long(source.bytes_in_buffer)) {
        count -= long(source.bytes_in_buffer);
        source.bytes_in_buffer = 0;
        fillSource(decompress);
    }
    source.next_input_byte += count;
    source.bytes_in_buffer -= size_t(count);
}

void endSource(j_decompress_ptr) {}

// Decodes the file at an eighth of its size; false, the message set, at any warning or error.
bool decodeAtAnEighth(Check& check, int32_t* width, int32_t* height, int32_t* channels) {
    jpeg_decompress_struct& decompress = check.decompress;
    if (setjmp(check.failed) != 0) {
        jpeg_destroy_decompress(&decompress);
        return false;
    }
    jpeg_create_decompress(&decompress);
    decompress.client_data = &check;
    decompress.src = &check.source;
    jpeg_read_header(&decompress, TRUE);
    *width = int32_t(decompress.image_width);
    *height = int32_t(decompress.image_height);
    *channels = decompress.num_components;
    decompress.scale_num = 1;
    decompress.scale_denom = 8;
    jpeg_start_decompress(&decompress);
    JSAMPARRAY rows = (*decompress.mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(&decompress), JPOOL_IMAGE,
        decompress.output_width * JDIMENSION(decompress.output_components), 1);
    while (decompress.output_scanline < decompress.output_height) {
        jpeg_read_scanlines(&decompress, rows, 1);
    }
    jpeg_finish_decompress(&decompress);
    jpeg_destroy_decompress(&decompress);
    return true;
}

}  // namespace

std::optional<std::string> jpegCodedDataProblem(const ReadMore& read, JpegGeometry* geometry) {
    auto check = std::make_unique<Check>();
    check->decompress.err = jpeg_std_error(&check->errors);
    check->errors.error_exit = onError;
    check->errors.emit_message = onMessage;
    check->source = {nullptr,  0, startSource, fillSource, skipSource, jpeg_resync_to_restart,
                     endSource};
    check->read = &read;
    if (!decodeAtAnEighth(*check, &geometry->width, &geometry->height, &geometry->channels)) {
        return std::string(check->message);
    }
    return std::nullopt;
}
