#include "run/FilterRun.h"

#include <cstring>
#include <utility>

#include "Win32Emu.h"
#include "hostemu/HostEmulator.h"
#include "plugin/EntryPoint.h"
#include "run/PageBacking.h"

FilterOutcome runFilter(hostemu::Image image, const FilterRequest& request) {
    hostemu::HostConfig config;
    config.filterRect = request.filterRect;
    config.outTileHeight = request.tileHeight;
    config.outTileWidth = request.tileWidth;
    config.onProgress = request.onProgress;
    config.userAborted = request.userAborted;
    // The host lends tiles straight from its images, as a host that holds the whole picture
    // in memory may; copying every tile in and out would double the pass's work.
    config.zeroCopy = true;
    // The module writes every pixel of the filter rectangle, so the host copies into its output
    // image only what lies outside it; the output's pages are backed all at once beforehand,
    // not one by one as the pass first writes them.
    hostemu::Image output(image.width(), image.height(), image.planes(), image.bytesPerSample());
    backPagesAhead(output);
    hostemu::Host host(std::move(image), std::move(output), config, ENTRYPOINT);

    win32emu::reset();
    win32emu::scriptDialog({win32emu::initDialog(), win32emu::pressButton(request.direction)});
    for (int16 selector : {filterSelectorParameters, filterSelectorPrepare, filterSelectorStart,
                           filterSelectorFinish}) {
        OSErr result = host.call(selector);
        if (result != noErr) {
            return FilterOutcome{result, hostemu::Image()};
        }
    }
    return FilterOutcome{noErr, host.takeDestination()};
}

OSErr mirrorPicture(Picture& picture, const FilterRequest& request) {
    const PictureShape& shape = picture.shape;
    if (shape.pageCount == 1) {
        FilterOutcome outcome = runFilter(std::move(picture.pixels), request);
        picture.pixels = std::move(outcome.mirrored);
        return outcome.result;
    }
    size_t pageBytes = size_t(shape.width) * size_t(shape.pageHeight) * picture.pixels.pixelBytes();
    for (int32_t page = 0; page < shape.pageCount; ++page) {
        uint8_t* stored = picture.pixels.row(page * shape.pageHeight);
        hostemu::Image one(shape.width, shape.pageHeight, shape.planes, shape.bytesPerSample);
        std::memcpy(one.row(0), stored, pageBytes);
        FilterOutcome outcome = runFilter(std::move(one), request);
        if (outcome.result != noErr) {
            return outcome.result;
        }
        std::memcpy(stored, outcome.mirrored.row(0), pageBytes);
    }
    return noErr;
}
