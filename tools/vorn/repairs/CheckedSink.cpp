#include "repairs/CheckedSink.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// libjpeg's warnings of corrupt coded data, as libtiff's JPEG codec passes them to libvips,
// which only logs them: counted, so that a sink that ran while one came fails.
std::atomic<uint64_t> corruptJpegDataWarnings{0};

bool warnsOfCorruptJpegData(const char* message) {
    return message != nullptr && (std::strncmp(message, "Corrupt JPEG data", 17) == 0 ||
                                  std::strncmp(message, "Premature end of JPEG file", 26) == 0);
}

// Counts the warning, then logs it as GLib's default handler does: on standard error, which
// vorn keeps for the libraries only while debugging.
void onLibvipsWarning(const char* domain, GLogLevelFlags level, const char* message, void*) {
    if (warnsOfCorruptJpegData(message)) {
        ++corruptJpegDataWarnings;
    }
    g_log_default_handler(domain, level, message, nullptr);
}

void countCorruptJpegDataWarnings() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        g_log_set_handler("VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING), onLibvipsWarning, nullptr);
    });
}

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
    countCorruptJpegDataWarnings();
    vips_error_clear();  // what came before is not this image's
    uint64_t warningsBefore = corruptJpegDataWarnings.load();
    bool sunk = isSmall(image) ? computedHere(image, write, client)
                               : vips_sink_disc(image.get_image(), write, client) == 0;
    // vips_sink_disc returns once every worker has ended: all they reported is there now.
    return sunk && *vips_error_buffer() == '\0' && corruptJpegDataWarnings.load() == warningsBefore;
}
