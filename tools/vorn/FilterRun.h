// One run of the filter on a picture, made the way a host makes it: Parameters (the direction
// chosen by pressing its button in the direction dialog), Prepare, Start with tiles through
// advanceState, Finish, all through the module's ENTRYPOINT.
#pragma once

#include <functional>

#include "Picture.h"
#include "host/PIFilter.h"

struct FilterRequest {
    int32_t direction;     // the id of the dialog button to press: 1, 2 or 3
    Rect filterRect;       // all zero: the whole picture
    int16 tileHeight = 0;  // the host's tile suggestion, 0 for none
    int16 tileWidth = 0;
    std::function<void(int32 done, int32 total)> onProgress;
    std::function<bool()> userAborted;
};

// Mirrors picture.image in place on success; returns the module's result code.
OSErr runFilter(Picture& picture, const FilterRequest& request);
