// A libvips target on an open file that stops a writer at the first failed write. libvips 8.14's
// JPEG 2000 writer takes a failed write as "0 bytes written, try again" and retries it for
// ever on a full disk; this target reports every write as done, drops the bytes once one has
// failed, and asks libvips to stop computing the image, so the save ends at once and the
// failure is reported after it.
// Unneeded once `vips copy in.png out.jp2` onto a full file system (a small tmpfs) ends with an
// error instead of running for ever.
#pragma once

#include <vips/vips8>

class StoppingTarget {
public:
    // image is the one being saved; descriptor must be open for reading and writing.
    StoppingTarget(int descriptor, const vips::VImage& image);
    StoppingTarget(const StoppingTarget&) = delete;
    StoppingTarget& operator=(const StoppingTarget&) = delete;

    const vips::VTarget& target() const { return target_; }
    // The errno of the first failed write; 0 when every write went through.
    int failure() const { return failure_; }

private:
    static gint64 onWrite(VipsTargetCustom*, const void* data, gint64 length, void* self);
    static gint64 onRead(VipsTargetCustom*, void* into, gint64 length, void* self);
    static gint64 onSeek(VipsTargetCustom*, gint64 offset, int whence, void* self);
    static int onEnd(VipsTargetCustom*, void*) { return 0; }

    int descriptor_;
    vips::VImage image_;
    int failure_ = 0;
    vips::VTarget target_;
};
