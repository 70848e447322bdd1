#include "FilterRun.h"

#include "Win32Emu.h"
#include "hostemu/HostEmulator.h"
#include "plugin/EntryPoint.h"

OSErr runFilter(Picture& picture, const FilterRequest& request) {
    hostemu::HostConfig config;
    config.filterRect = request.filterRect;
    config.outTileHeight = request.tileHeight;
    config.outTileWidth = request.tileWidth;
    config.onProgress = request.onProgress;
    config.userAborted = request.userAborted;
    hostemu::Host host(picture.image, config, ENTRYPOINT);

    win32emu::reset();
    win32emu::scriptDialog({win32emu::initDialog(), win32emu::pressButton(request.direction)});
    for (int16 selector : {filterSelectorParameters, filterSelectorPrepare, filterSelectorStart,
                           filterSelectorFinish}) {
        OSErr result = host.call(selector);
        if (result != noErr) {
            return result;
        }
    }
    picture.image = host.destination();
    return noErr;
}
