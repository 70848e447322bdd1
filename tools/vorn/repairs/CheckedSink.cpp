#include "repairs/CheckedSink.h"

namespace {

// Fewer pixels than 256x256: computed as one region on the calling thread, where a thread
// pool's set-up and hand-offs between threads cost more than the decode.
bool isSmall(const vips::VImage& image) {
    return uint64_t(image.width()) * uint64_t(image.height()) < (uint64_t(1) << 16);
}

bool computedHere(const vips::VImage& image, VipsRegionWrite write, void* client) {
    VipsRegion* region = vips_region_new(image.get_image());
    if (region == nullptr) {
        return false;
    }
    VipsRect whole = {0, 0, image.width(), image.height()};
    bool computed = vips_region_prepare(region, &whole) == 0 && write(region, &whole, client) == 0;
    g_object_unref(region);
    return computed;
}

}  // namespace

bool sinkChecked(const vips::VImage& image, VipsRegionWrite write, void* client) {
    vips_error_clear();  // what came before is not this image's
    bool sunk = isSmall(image) ? computedHere(image, write, client)
                               : vips_sink_disc(image.get_image(), write, client) == 0;
    // vips_sink_disc returns once every worker has ended: all they reported is there now.
    return sunk && *vips_error_buffer() == '\0';
}
