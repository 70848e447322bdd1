#include "repairs/CheckedSink.h"

bool sinkChecked(const vips::VImage& image, VipsRegionWrite write, void* client) {
    vips_error_clear();  // what came before is not this image's
    bool sunk = vips_sink_disc(image.get_image(), write, client) == 0;
    // vips_sink_disc returns once every worker has ended: all they reported is there now.
    return sunk && *vips_error_buffer() == '\0';
}
