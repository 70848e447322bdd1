// Decoding an opened image into the picture the filter takes: every page's samples straight
// into the picture's memory, a PNM's largest value other than 255 or 65535 rescaled, and every
// page turned upright as its orientation tag says, the metadata then marked upright. libvips
// itself makes min-is-white gray normal and straightens associated alpha.
#pragma once

#include <functional>

#include "input/OpenedImage.h"
#include "run/Picture.h"

// Decodes every page into memory, upright; reports its progress in percent. The loader and its
// buffers go before the picture is returned. Throws Failure for image data that is damaged or
// cut short.
Picture decodeImage(OpenedImage opened, const std::function<void(int percent)>& onProgress);
