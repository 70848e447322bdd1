#include "lossless/LibjpegErrors.h"

#include <jerror.h>

namespace {

[[noreturn]] void stop(j_common_ptr info) {
    auto* errors = reinterpret_cast<LibjpegErrors*>(info->err);
    errors->code = info->err->msg_code;
    (*info->err->format_message)(info, errors->words);
    std::longjmp(errors->exit, 1);
}

// Warnings (level -1) stop the call as errors do. Trace messages are libjpeg's notes on what
// it reads, and dropped.
void onMessage(j_common_ptr info, int level) {
    if (level < 0) {
        stop(info);
    }
}

}  // namespace

jpeg_error_mgr* LibjpegErrors::manager() {
    jpeg_std_error(&library);
    library.error_exit = stop;
    library.emit_message = onMessage;
    return &library;
}

JpegFault LibjpegErrors::fault() const {
    return JpegFault{code == JERR_OUT_OF_MEMORY ? JpegFault::outOfMemory : JpegFault::damaged,
                     words};
}
