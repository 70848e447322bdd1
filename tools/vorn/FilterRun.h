// One run of the filter on an image, made the way a host makes it: Parameters (the direction
// chosen by pressing its button in the direction dialog), Prepare, Start with tiles through
// advanceState, Finish, all through the module's ENTRYPOINT.
#pragma once

#include <functional>

#include "host/PIFilter.h"
#include "hostemu/Image.h"

struct FilterRequest {
    int32_t direction;     // the id of the dialog button to press: 1, 2 or 3
    Rect filterRect;       // all zero: the whole image
    int16 tileHeight = 0;  // the host's tile suggestion, 0 for none
    int16 tileWidth = 0;
    std::function<void(int32 done, int32 total)> onProgress;
    std::function<bool()> userAborted;
};

// Runs the filter on image, which the host takes over (its output image gets a copy of the
// pixels outside the filter rectangle), and on success hands the mirrored image to useResult
// while the host still holds it. Returns the module's result code.
OSErr runFilter(hostemu::Image image, const FilterRequest& request,
                const std::function<void(const hostemu::Image& mirrored)>& useResult);
