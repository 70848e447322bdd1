// One filter run through ENTRYPOINT on the host emulator, kept for drawing: every call with its
// result, every callback the module made (the emulator's own event record), the dialogs the
// Win32 stand-in showed between them, and each tile's buffers as the kernel left them.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "Win32Emu.h"
#include "hostemu/HostEmulator.h"
#include "plugin/UTypes.h"

namespace explain {

// A run that did not succeed, or a picture that cannot be drawn from what was recorded.
struct ExplainError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the user does in a dialog, and the message the dialog manager turns it into.
struct UserAction {
    std::string description;
    win32emu::DialogMessage message;
};

// A dialog the module showed, as the Win32 stand-in recorded it.
struct ShownDialog {
    std::string templateName;
    std::vector<std::string> actionsDelivered;  // the user's actions its procedure was fed
    bool ended;                                 // the procedure called EndDialog
};

// One thing that happened inside a call, in the order it happened.
struct CallStep {
    enum Kind { hostCallback, shownDialog };
    Kind kind;
    hostemu::HostEvent event;  // for hostCallback
    ShownDialog dialog;        // for shownDialog
};

struct RecordedCall {
    int16 selector;
    OSErr result;
    std::vector<CallStep> steps;
    // The record's fields a host reads once the call is back.
    Rect inRect, outRect, maskRect;
    int32 maxSpace, bufferSpace;
};

// The buffers of one tile, copied when the module reported the tile done: the input it was
// lent and the output it wrote, each laid out as the host laid it out.
struct LentTile {
    Rect inRect, outRect;
    int32 inRowBytes, outRowBytes;
    int32 pixelBytes;  // planes times bytes per sample
    std::vector<uint8_t> input, output;
};

struct RunSetup {
    hostemu::Image image;
    hostemu::HostConfig config;
    Direction direction;     // the button pressed in the direction dialog
    bool showAbout = false;  // About first, as a host's About menu does
};

struct RecordedRun {
    Rect filterRect;  // as the host set it in the record
    std::vector<RecordedCall> calls;
    std::vector<LentTile> tiles;
};

// About (if asked), Parameters, Prepare, Start and Finish, as a host makes them, stopping at
// the first failing call. Throws ExplainError unless every call succeeds and the emulator
// found no fault.
RecordedRun recordRun(const RunSetup& setup);

// The advanceState requests of the run, in order.
std::vector<hostemu::HostEvent> tileRequests(const RecordedRun& run);

// The host's name of a selector, e.g. "Parameters".
const char* selectorName(int16 selector);

// "left-right", "top-bottom" or "both".
const char* directionWord(Direction direction);

// "(top, left, bottom, right)", the way the host's headers order a Rect.
std::string describe(const Rect& rect);
int32 heightOf(const Rect& rect);
int32 widthOf(const Rect& rect);

}  // namespace explain
