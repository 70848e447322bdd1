/*
 * Passes a libvips writer's writes, reads and seeks to an open descriptor through the signals of a
 * custom target. The first failed write is kept in failure_, which turns later writes into no-ops,
 * so the caller must check failure() after the save.
 */
#include "repairs/StoppingTarget.h"

#include <unistd.h>

#include <cerrno>

// The handlers hold this, so the object must outlive the save. The descriptor stays the caller's
// to close.
StoppingTarget::StoppingTarget(int descriptor, const vips::VImage& image)
    : descriptor_(descriptor),
      image_(image),
      target_(VIPS_TARGET(vips_target_custom_new()), vips::STEAL) {
    VipsTarget* target = target_.get_target();
    g_signal_connect(target, "write", G_CALLBACK(onWrite), this);
    g_signal_connect(target, "read", G_CALLBACK(onRead), this);
    g_signal_connect(target, "seek", G_CALLBACK(onSeek), this);
    g_signal_connect(target, "end", G_CALLBACK(onEnd), this);
}

gint64 StoppingTarget::onWrite(VipsTargetCustom*, const void* data, gint64 length, void* self) {
    StoppingTarget& stopping = *static_cast<StoppingTarget*>(self);
    const char* bytes = static_cast<const char*>(data);
    // A short write goes on from where it stopped, and an interrupted one is tried again.
    for (gint64 done = 0; done < length && stopping.failure_ == 0;) {
        ssize_t put = write(stopping.descriptor_, bytes + done, size_t(length - done));
        if (put > 0) {
            done += put;
        } else if (put == 0 || errno != EINTR) {
            // errno is saved before the call into libvips, which could change it; a write of 0
            // bytes sets none.
            stopping.failure_ = put == 0 ? ENOSPC : errno;
            vips_image_set_kill(stopping.image_.get_image(), TRUE);
        }
    }
    return length;
}

gint64 StoppingTarget::onRead(VipsTargetCustom*, void* into, gint64 length, void* self) {
    ssize_t got = read(static_cast<StoppingTarget*>(self)->descriptor_, into, size_t(length));
    return got < 0 ? -1 : got;
}

gint64 StoppingTarget::onSeek(VipsTargetCustom*, gint64 offset, int whence, void* self) {
    return lseek(static_cast<StoppingTarget*>(self)->descriptor_, off_t(offset), whence);
}
