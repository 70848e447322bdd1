// Every row of a loaded image computed, and whether any part of it failed. libvips 8.14's thread
// pool (vips_threadpool_run) reads its error flag before its last workers have finished, so a
// tile that fails last is handed on as black rows and the sink succeeds or fails at random: a
// one-strip Deflate TIFF whose checksum fails at its end, a PNG's last IDAT chunk, and, inside
// the loaders that decode into an image of their own first (WebP, HEIF, JPEG XL), any part at
// all. libjpeg's warnings of corrupt data (a JPEG cut in half with its end marker put back) do
// not fail the read either. Every one of these leaves its words in libvips's error text, which
// is read here once the sink has returned and every worker has ended; libjpeg's warnings from
// inside a JPEG-compressed TIFF are only logged, and are counted here as they come. A small
// image is computed on the calling thread, without the pool.
// Unneeded once `vips copy damaged.tif[fail] x.v` fails twenty times out of twenty for such a
// TIFF or a small lossy WebP with a damaged byte, and `vips copy cut.jpg[fail] x.v` fails for a
// JPEG cut in half with an end marker added, and `vips copy damaged-jpeg.tif[fail] x.v` fails
// for a JPEG-compressed TIFF that `tiffcp -c none` calls corrupt.
#pragma once

#include <vips/vips8>

// Runs vips_sink_disc over image, handing each band of rows to write with client; false when the
// sink failed or any part of the image reported a failure while it ran.
bool sinkChecked(const vips::VImage& image, VipsRegionWrite write, void* client);
