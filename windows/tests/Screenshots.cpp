/*
 * Makes the module open its windows on an emulated host and saves a picture of each. A selector
 * call can block in a modal window, so a DialogWatcher thread does the saving and dismissing while
 * the calling thread is inside the call. The result is true only when each window appeared and its
 * file was written.
 */
#include "Screenshots.h"

#include "LoadedModule.h"
#include "UiDriver.h"
#include "hostemu/HostEmulator.h"

namespace {

// Shows one of the module's windows through selector and saves it before dismissing it.
bool capture(HWND owner, hostemu::Host& host, int16 selector, const std::string& path,
             void (*dismiss)(HWND)) {
    bool saved = false;
    DialogWatcher watcher(owner, [&](HWND window) {
        Sleep(300);  // fully painted
        saved = saveWindowImage(window, path);
        dismiss(window);
    });
    host.call(selector);
    // The order matters: appeared() waits for the watcher thread, which is what sets saved.
    return watcher.appeared() && saved;
}

void pressCancel(HWND dialog) { SendMessageW(GetDlgItem(dialog, 0), BM_CLICK, 0, 0); }
void pressOk(HWND box) { SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0); }
void clickBox(HWND box) { leftClick(centreOf(box)); }

}  // namespace

bool saveScreenshots(const std::string& directory) {
    HostWindow hostWindow;
    hostemu::Image image(8, 8, 3, 1);
    hostemu::HostConfig config;
    config.hostWindow = hostWindow.handle();
    hostemu::Host host(image, config, vornEntry());
    bool ok = capture(hostWindow.handle(), host, filterSelectorParameters,
                      directory + "\\direction-dialog.bmp", pressCancel);
    // capture stands left of && so that it runs even after an earlier failure.
    ok = capture(hostWindow.handle(), host, filterSelectorAbout, directory + "\\about-box.bmp",
                 clickBox) &&
         ok;
    hostemu::Host noBlock(image, config, vornEntry());
    ok = capture(hostWindow.handle(), noBlock, filterSelectorStart, directory + "\\message-box.bmp",
                 pressOk) &&
         ok;
    return ok;
}
