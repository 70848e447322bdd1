// The expected result of a filter run, computed the plain way over the whole image: every
// pixel inside the filter rectangle taken from its mirror image, everything else unchanged.
#pragma once

#include "../host/PITypes.h"
#include "../hostemu/Image.h"

namespace testsupport {

hostemu::Image referenceMirror(const hostemu::Image& source, const Rect& filter, int32_t direction);

}  // namespace testsupport
