// PFM holds floating-point samples, rows bottom first. vorn writes its 8- and 16-bit samples so,
// divided by 255 or 65535 (output/ImageWriting.cpp), and reads such a file back as those very
// samples: every float must lie on one of the two grids, from 0 to 1. Any other PFM (high dynamic
// range above 1, or floats between the grid's steps) is refused rather than clipped or rounded.
// libvips 8.14 reads PFM rows top first, as its writer writes them: they are turned here.
#pragma once

#include <vips/vips8>

#include <string>

// True for an image the PFM loader read (floating-point samples from libvips's ppmload).
bool isPfm(const vips::VImage& image, const std::string& loader);

// The PFM's samples as the 8- or 16-bit ones they were written from, rows top first; reads every
// sample once to tell which. Throws Failure, naming name, for samples no such file holds.
vips::VImage pfmAsIntegers(const vips::VImage& floats, const std::string& name);
