// The filter stage of a run: the module run on a picture the way a host runs it, Parameters
// (the direction chosen by pressing its button in the direction dialog), Prepare, Start with
// tiles through advanceState, Finish, all through the module's ENTRYPOINT, each page of a
// many-page picture on its own, in page order.
#pragma once

#include <functional>

#include "host/PIFilter.h"
#include "hostemu/Image.h"
#include "run/Picture.h"

struct FilterRequest {
    int32_t direction;     // the id of the dialog button to press: 1, 2 or 3
    Rect filterRect;       // all zero: the whole image
    int16 tileHeight = 0;  // the host's tile suggestion, 0 for none
    int16 tileWidth = 0;
    std::function<void(int32 done, int32 total)> onProgress;
    std::function<bool()> userAborted;
};

// What one run of the filter gives: the module's result code, and on success the mirrored image.
struct FilterOutcome {
    OSErr result;
    hostemu::Image mirrored;  // empty unless the result is noErr
};

// Runs the filter on image, which the host takes over (its output image gets a copy of the
// pixels outside the filter rectangle); the host and its copy of the input are gone once this
// returns.
FilterOutcome runFilter(hostemu::Image image, const FilterRequest& request);

// Runs the filter on each page of the picture, which on success holds the mirrored pages.
// Returns the module's result code: the first page's that is not noErr stops the run.
OSErr mirrorPicture(Picture& picture, const FilterRequest& request);
