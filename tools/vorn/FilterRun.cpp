#include "FilterRun.h"

#include <utility>

#include "PageBacking.h"
#include "Win32Emu.h"
#include "hostemu/HostEmulator.h"
#include "plugin/EntryPoint.h"

OSErr runFilter(hostemu::Image image, const FilterRequest& request,
                const std::function<void(const hostemu::Image& mirrored)>& useResult) {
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
            return result;
        }
    }
    useResult(host.destination());
    return noErr;
}
