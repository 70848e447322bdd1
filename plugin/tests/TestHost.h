// What the module's tests share: a host emulator wired to this build's ENTRYPOINT, a fresh
// Win32 stand-in for every test, and readable rectangles in failure messages.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "Win32Emu.h"
#include "hostemu/HostEmulator.h"
#include "plugin/EntryPoint.h"
#include "plugin/UTypes.h"

inline bool operator==(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

inline std::ostream& operator<<(std::ostream& out, const Rect& rect) {
    return out << "(" << rect.top << ", " << rect.left << ", " << rect.bottom << ", " << rect.right
               << ")";
}

// The host window every test host names as owner.
inline void* testHostWindow() { return reinterpret_cast<void*>(uintptr_t{0x4E57}); }

inline hostemu::HostConfig configWith(Rect filterRect) {
    hostemu::HostConfig config;
    config.filterRect = filterRect;
    config.hostWindow = testHostWindow();
    return config;
}

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override { win32emu::reset(); }
};

// The events of one kind, in order.
inline std::vector<hostemu::HostEvent> eventsOf(const hostemu::Host& host,
                                                hostemu::HostEvent::Kind kind) {
    std::vector<hostemu::HostEvent> selected;
    for (const hostemu::HostEvent& event : host.events()) {
        if (event.kind == kind) {
            selected.push_back(event);
        }
    }
    return selected;
}

// A whole run as a host makes it when the user picks a direction in the dialog.
inline OSErr runWithDialog(hostemu::Host& host, Direction direction) {
    win32emu::scriptDialog({win32emu::initDialog(), win32emu::pressButton(direction)});
    OSErr result = host.call(filterSelectorParameters);
    if (result != noErr) {
        return result;
    }
    result = host.call(filterSelectorPrepare);
    if (result != noErr) {
        return result;
    }
    result = host.call(filterSelectorStart);
    if (result != noErr) {
        return result;
    }
    return host.finishRun();
}
