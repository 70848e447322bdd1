// A small PNG read through libpng itself: the file read once into memory, its stored-byte facts
// (../repairs/Completeness.h, StoredForm.h) taken from those bytes, and libpng reading the
// header when the image is opened and the rows straight into the picture when it is decoded.
// For fewer pixels than 256x256, libvips's loader (its operation, its region and the file opened
// four times by name) costs several times the decode. Only files that libpng reads here exactly
// as libvips 8.14's PNG loader reads them come this way: one image (no APNG's acTL) of 8- or
// 16-bit gray or RGB, with or without alpha, not interlaced, without a tRNS chunk (libvips makes it
// an alpha channel) or an eXIf chunk (libvips reads its tags into fields of their own); every other
// file goes through libvips as before. The bytes come from outside: libpng reads them only through
// a reader bounded by what was read.
#pragma once

#include <sys/stat.h>

#include "hostemu/Image.h"
#include "input/OpenedImage.h"

// Fills opened's format, shape, stored form, completeness and reader when the file open as
// descriptor is such a PNG, and returns true; a file whose stored bytes are damaged has no
// reader, to be refused by what its completeness says. Returns false, opened as it was, for
// any other file.
bool openSmallPng(OpenedImage& opened, int descriptor, const struct stat& file);

// The input's metadata as libvips's loader gives it (see ../input/Decoding.h): the resolution,
// the ICC profile, the XMP packet, the text before the image data and the background colour.
vips::VImage smallPngMetadata(const SmallPngReader& png);

// Reads every row into pixels, made in the picture's shape; false when libpng finds the image
// data damaged or cut short. The reader is spent.
bool readSmallPngRows(SmallPngReader& png, hostemu::Image& pixels);
