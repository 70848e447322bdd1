// Turns fuzzer input into a host and a sequence of calls: an image placed anywhere in the
// 16-bit coordinate range, a filter rectangle inside it (or empty, or inverted), tile
// suggestions of any sign and size, 1 to 8 planes, valid and invalid image modes, padded
// strides, images at any distance from a 64-byte line, tiles lent as rows of the image itself
// or copied, the kernels capped at any instruction set, a stored direction or none, failing
// lockProc or advanceState, selectors in any order and dialogs answered any way. Every buffer ends
// at a guard page. After each call it checks the result and the host's state against what the
// module must do.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Win32Emu.h"
#include "hostemu/HostEmulator.h"
#include "plugin/EntryPoint.h"
#include "plugin/tests/InstructionLevels.h"
#include "testsupport/ReferenceMirror.h"

namespace {

// Aborting makes libFuzzer report the input as a crash and save it for replay.
void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void check(bool holds, const char* what) {
    if (!holds) {
        fail(what);
    }
}

// The modes the module is expected to filter. For any other, Parameters must answer filterBadMode,
// and Start may succeed only when the rectangle is empty.
bool handled(int16 mode) {
    return mode == plugInModeGrayScale || mode == plugInModeRGBColor || mode == plugInModeGray16 ||
           mode == plugInModeRGB48;
}

bool sameRect(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Covers inverted rectangles too: top 5 with bottom 3 holds no pixel.
bool isEmpty(const Rect& rect) { return rect.top >= rect.bottom || rect.left >= rect.right; }

struct Scenario {
    hostemu::Image image;
    hostemu::HostConfig config;
    RowInstructions instructions;  // the most the kernels may use
};

// Each draw takes the next part of the input, so adding, removing or moving one changes what every
// saved input means. When the bytes run out the provider still returns values within the ranges,
// so a scenario is always complete.
Scenario makeScenario(FuzzedDataProvider& input) {
    Scenario s;
    hostemu::HostConfig& config = s.config;
    const int16 validModes[] = {plugInModeGrayScale, plugInModeRGBColor, plugInModeGray16,
                                plugInModeRGB48};
    config.imageMode =
        input.ConsumeBool() ? input.PickValueInArray(validModes) : input.ConsumeIntegral<int16>();
    if (config.imageMode == 0) {
        config.imageMode = 2;  // 0 would ask the emulator to choose
    }
    // A handled mode fixes the sample size. Only an unhandled one draws it, so that such modes
    // come with images of either depth.
    int32_t bytesPerSample = config.imageMode == plugInModeGray16 ||
                                     config.imageMode == plugInModeRGB48 ||
                                     (!handled(config.imageMode) && input.ConsumeBool())
                                 ? 2
                                 : 1;
    int32_t planes = input.ConsumeIntegralInRange<int32_t>(1, 8);
    int32_t width = input.ConsumeIntegralInRange<int32_t>(1, 48);
    int32_t height = input.ConsumeIntegralInRange<int32_t>(1, 48);
    // The upper limit keeps the image's far edge within 16 bits: a height of 48 allows a top of at
    // most 32719 and so a bottom of 32767. The casts of top + height and left + width below rely
    // on it.
    config.imageTop = input.ConsumeIntegralInRange<int16>(-32768, int16(32767 - height));
    config.imageLeft = input.ConsumeIntegralInRange<int16>(-32768, int16(32767 - width));
    int32_t top = config.imageTop, left = config.imageLeft;
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0: {  // inside the image
            int16 t = int16(top + input.ConsumeIntegralInRange<int32_t>(0, height - 1));
            int16 l = int16(left + input.ConsumeIntegralInRange<int32_t>(0, width - 1));
            // Each far edge is drawn from one past its near edge, so at least one pixel is inside.
            // With top 100 and height 10, t lies in 100 to 109, and a t of 109 leaves only 110 for
            // the bottom.
            config.filterRect = {t, l,
                                 int16(input.ConsumeIntegralInRange<int32_t>(t + 1, top + height)),
                                 int16(input.ConsumeIntegralInRange<int32_t>(l + 1, left + width))};
            break;
        }
        case 1:  // the whole image
            config.filterRect = {int16(top), int16(left), int16(top + height), int16(left + width)};
            break;
        // Takes two of the four values drawn. The corners may lie anywhere, even far from the
        // image, which is allowed only because no pixel is asked for.
        default:  // empty or inverted: no pixel is asked for
            config.filterRect = {input.ConsumeIntegral<int16>(), input.ConsumeIntegral<int16>(),
                                 input.ConsumeIntegral<int16>(), input.ConsumeIntegral<int16>()};
            // A random rectangle that does hold pixels is flattened to zero height, as it could
            // reach outside the image.
            if (!isEmpty(config.filterRect)) {
                config.filterRect.bottom = config.filterRect.top;
            }
            break;
    }
    config.outTileHeight = input.ConsumeIntegral<int16>();
    config.outTileWidth = input.ConsumeIntegral<int16>();
    if (input.ConsumeBool()) {  // small tiles, where the grid has most to do
        config.outTileHeight = input.ConsumeIntegralInRange<int16>(-2, 9);
        config.outTileWidth = input.ConsumeIntegralInRange<int16>(-2, 9);
    }
    // Whole samples only: 0 to 3 bytes for 8-bit images, and 0, 2, 4 or 6 for 16-bit ones.
    config.inRowPadding = input.ConsumeIntegralInRange(0, 3) * bytesPerSample;
    // Output rows may be padded by any number of bytes, odd ones in 16-bit tiles included.
    config.outRowPadding = input.ConsumeIntegralInRange(0, 6);
    // One value in eight makes locking fail, and likewise allocation below, so that most inputs
    // get past both.
    config.lockFails = input.ConsumeIntegralInRange(0, 7) == 0;
    config.allocateFails = input.ConsumeIntegralInRange(0, 7) == 0;
    if (input.ConsumeBool()) {
        config.failAdvanceAtCall = input.ConsumeIntegralInRange(0, 40);
        config.advanceError = input.ConsumeIntegral<int16>();
        // Zero is noErr, and a failure reported with it would look like success to checkStart.
        if (config.advanceError == 0) {
            config.advanceError = -1;
        }
    }
    // Tiles that are rows of the image itself lie far apart and take streaming stores.
    config.zeroCopy = input.ConsumeBool();
    int32_t imagePadding = input.ConsumeIntegralInRange(0, 2) * bytesPerSample;
    s.image = hostemu::Image(width, height, planes, bytesPerSample, imagePadding,
                             input.ConsumeIntegralInRange(0, 63));
    s.image.fillRandom(input.ConsumeIntegral<uint32_t>());
    s.instructions = input.PickValueInArray(everyRowInstructions);
    return s;
}

// Picks the messages that answer the next dialog. The default takes two of the six values, so a
// button press comes up more often than each other script.
std::vector<win32emu::DialogMessage> dialogScript(FuzzedDataProvider& input) {
    using namespace win32emu;
    switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0:
            return {initDialog(), pressEscape()};
        case 1:
            return clickCloseBox();
        case 2:
            return {initDialog()};  // the dialog never acts
        case 3:
            return {initDialog(), command(input.ConsumeIntegral<uint32_t>())};
        default:
            return {initDialog(), pressButton(input.ConsumeIntegralInRange(0, 4))};
    }
}

// What Start must leave, given the host's state before it.
void checkStart(hostemu::Host& host, const hostemu::Image& source, const Rect& before,
                bool hadBlock, int32_t stored, int locksBefore, int progressBefore, OSErr result,
                const hostemu::HostConfig& config) {
    // The counts run on over all calls of one input, so only the difference belongs to this Start;
    // an earlier failed one may have left the block locked.
    int locks = host.lockCount() - locksBefore;
    int progress = host.count(hostemu::HostEvent::progress) - progressBefore;
    bool validDirection = stored >= 1 && stored <= 3;
    if (!hadBlock || config.lockFails || !validDirection) {
        check(result == 1, "Start refuses a missing, unlockable or invalid block with 1");
        // One lock remains when the block could be locked but its direction was invalid; with no
        // block or a failing lock there is none to keep.
        check(locks == (hadBlock && !config.lockFails ? 1 : 0), "a refused block stays locked");
        check(sameRect(host.record().inRect, before), "refused Start leaves the requests");
        check(progress == 0, "no progress before the first tile");
        return;
    }
    if (result == noErr) {
        check(locks == 0, "success unlocks the block");
        check(sameRect(host.record().inRect, {0, 0, 0, 0}) &&
                  sameRect(host.record().outRect, {0, 0, 0, 0}) &&
                  sameRect(host.record().maskRect, {0, 0, 0, 0}),
              "success asks for no more data");
        Rect shifted = config.filterRect;
        // filterRect is in the host's coordinates, while the reference mirror counts from the
        // image's first pixel: with imageTop -100, a top of -90 becomes 10.
        shifted.top = int16(shifted.top - config.imageTop);
        shifted.bottom = int16(shifted.bottom - config.imageTop);
        shifted.left = int16(shifted.left - config.imageLeft);
        shifted.right = int16(shifted.right - config.imageLeft);
        // The expected image is made from the untouched source, not from the previous result, so a
        // repeated Start must not mirror its own output again. An empty rectangle must leave the
        // picture as it was, and the shifted values then go unused.
        hostemu::Image expected = isEmpty(config.filterRect)
                                      ? source
                                      : testsupport::referenceMirror(source, shifted, stored);
        check(host.destination().samePixels(expected), "the result is the mirror");
        check(handled(config.imageMode) || isEmpty(config.filterRect),
              "an unhandled mode never succeeds with pixels to filter");
        return;
    }
    check(locks == 1, "a failed pass leaves the block locked");
    check(result == config.advanceError || result == filterBadMode,
          "Start fails only with the host's code or filterBadMode");
    // If the host's own error happens to equal filterBadMode, the result does not tell which of
    // the two occurred, so the stricter checks are skipped.
    if (result == filterBadMode && config.advanceError != filterBadMode) {
        check(!handled(config.imageMode), "filterBadMode only for an unhandled mode");
        check(progress == 0, "a bad mode is found before any progress");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    Scenario scenario = makeScenario(input);
    const hostemu::HostConfig& config = scenario.config;
    // The emulated Win32 state and the instruction cap are set outside the scenario, so both are
    // set again for each input before the host makes its calls.
    win32emu::reset();
    limitRowInstructions(scenario.instructions);
    hostemu::Host host(scenario.image, config, ENTRYPOINT);
    // Half of the choices leave the host without a block. The others store a valid direction or
    // any 32-bit number, most of which Start must refuse.
    if (input.ConsumeBool()) {
        host.newParameterBlock(input.ConsumeBool() ? input.ConsumeIntegralInRange(1, 3)
                                                   : input.ConsumeIntegral<int32_t>());
    }
    int calls = input.ConsumeIntegralInRange(1, 6);
    // Stops when the input is used up, as further calls would only repeat the provider's fallback
    // values.
    for (int call = 0; call < calls && input.remaining_bytes() > 0; ++call) {
        // Eight values for the six selectors named in the switch below, so that unknown ones reach
        // the default case.
        int16 selector = input.ConsumeIntegralInRange<int16>(-1, 6);
        if (selector == filterSelectorParameters || selector == filterSelectorAbout) {
            // The script has to be in place before the call, since the dialog is answered while
            // the module is still running.
            win32emu::scriptDialog(dialogScript(input));
        }
        // Taken before the call, which may change all of these; checkStart needs the earlier state
        // to judge what the call did.
        Rect requestBefore = host.record().inRect;
        bool hadBlock = host.hasBlock();
        int32_t stored = hadBlock ? host.storedDirection() : 0;
        int locksBefore = host.lockCount();
        int progressBefore = host.count(hostemu::HostEvent::progress);

        OSErr result = host.call(selector);

        // The message is evaluated even when the check holds, hence the second test: faults()[0]
        // must not be read from an empty list.
        check(host.faults().empty(), host.faults().empty() ? "" : host.faults()[0].c_str());
        switch (selector) {
            case filterSelectorAbout:
            case filterSelectorPrepare:
            case filterSelectorContinue:
            case filterSelectorFinish:
                check(result == noErr, "About, Prepare, Continue and Finish succeed");
                break;
            case filterSelectorParameters:
                if (!handled(config.imageMode)) {
                    check(result == filterBadMode, "Parameters refuses an unhandled mode");
                } else {
                    // With a handled mode the dialog may be accepted, cancelled or fail for want
                    // of a usable block; in each case the lock count must be back where it was.
                    check(result == noErr || result == userCanceledErr || result == 1,
                          "Parameters answers 0, -128 or 1");
                    check(host.lockCount() == locksBefore, "Parameters unlocks what it locked");
                    if (result == userCanceledErr) {
                        check(host.storedDirection() == 0, "a cancel leaves 0");
                    }
                }
                break;
            case filterSelectorStart:
                checkStart(host, scenario.image, requestBefore, hadBlock, stored, locksBefore,
                           progressBefore, result, config);
                break;
            default:
                check(result == filterBadParameters, "unknown selectors are refused");
                break;
        }
    }
    return 0;
}
