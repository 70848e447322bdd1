// The recorder sits between the module and the emulator: the record's callbacks are replaced by
// ones that note which dialogs the stand-in has shown so far, then hand the call on unchanged.
// That places every dialog between the two callbacks it came between.
#include "RecordedRun.h"

#include "plugin/EntryPoint.h"

namespace explain {
namespace {

class Recorder;
// The host's callbacks are plain function pointers with no argument for a context, so they find
// their recorder here. That allows one live Recorder at a time; a second would take over the first
// one's callbacks.
Recorder* activeRecorder = nullptr;

// Declared ahead because the constructor takes their addresses, while their bodies need the
// complete class.
OSErr PI_CDECL recordAllocate(int32 size, BufferID* bufferID);
Ptr PI_CDECL recordLock(BufferID bufferID, Boolean moveHigh);
void PI_CDECL recordUnlock(BufferID bufferID);
OSErr PI_CDECL recordAdvance();
void PI_CDECL recordProgress(int32 done, int32 total);

std::vector<uint8_t> copyBuffer(const void* data, int32 rowBytes, int32 rows,
                                int32 rowSampleBytes) {
    if (data == nullptr || rows <= 0) {
        return {};
    }
    // The last row ends with its samples: a host need not pad it.
    size_t size = static_cast<size_t>(rows - 1) * rowBytes + rowSampleBytes;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

class Recorder {
public:
    Recorder(hostemu::Host& host, RecordedRun& run) : host_(host), run_(run) {
        FilterRecord& record = host.record();
        hostAdvance_ = record.advanceState;
        hostProgress_ = record.progressProc;
        // The host's table is copied before the record is pointed at the wrapped one; the
        // recorder's methods call through this copy and so do not reach themselves again.
        hostBuffers_ = *record.bufferProcs;
        // Starting from a full copy leaves the entries not replaced below as the host set them.
        wrappedBuffers_ = hostBuffers_;
        wrappedBuffers_.allocateProc = recordAllocate;
        wrappedBuffers_.lockProc = recordLock;
        wrappedBuffers_.unlockProc = recordUnlock;
        record.advanceState = recordAdvance;
        record.progressProc = recordProgress;
        // The record now points into this object, so the recorder must outlive every call made
        // through the host.
        record.bufferProcs = &wrappedBuffers_;
        activeRecorder = this;
    }
    ~Recorder() { activeRecorder = nullptr; }
    // A copy would hold its own wrappedBuffers_ while the record still pointed at the first
    // object's, so copying is ruled out.
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // One call of ENTRYPOINT, with the dialog answered by the given actions.
    OSErr call(int16 selector, const std::vector<UserAction>& actions) {
        std::vector<win32emu::DialogMessage> script;
        for (const UserAction& action : actions) {
            script.push_back(action.message);
        }
        // The script is set before the call, since a dialog runs inside it, and actions_ keeps the
        // same order so that message i can later be named by action i.
        win32emu::scriptDialog(script);
        actions_ = actions;
        // The entry must exist before the host is called: callbacks made during the call append
        // their steps to the last entry. The reference stays valid because nothing adds another
        // entry until the call is back.
        run_.calls.push_back(RecordedCall{});
        RecordedCall& call = run_.calls.back();
        call.selector = selector;
        call.result = host_.call(selector);
        // Picks up dialogs shown after the call's last callback, or in a call that made none, as
        // no later callback would place them in this call.
        noteDialogs();
        const FilterRecord& record = host_.record();
        call.inRect = record.inRect;
        call.outRect = record.outRect;
        call.maskRect = record.maskRect;
        call.maxSpace = record.maxSpace;
        call.bufferSpace = record.bufferSpace;
        return call.result;
    }

    OSErr allocate(int32 size, BufferID* bufferID) {
        // Every wrapper keeps this order: dialogs shown since the last callback first, then the
        // host's own function, then the event it has just recorded.
        noteDialogs();
        OSErr result = hostBuffers_.allocateProc(size, bufferID);
        noteEvent();
        return result;
    }
    Ptr lock(BufferID bufferID, Boolean moveHigh) {
        noteDialogs();
        Ptr block = hostBuffers_.lockProc(bufferID, moveHigh);
        noteEvent();
        return block;
    }
    void unlock(BufferID bufferID) {
        noteDialogs();
        hostBuffers_.unlockProc(bufferID);
        noteEvent();
    }
    OSErr advance() {
        noteDialogs();
        OSErr result = hostAdvance_();
        noteEvent();
        return result;
    }
    // A tile is reported done after its kernel ran and before the host takes the output back.
    void progress(int32 done, int32 total) {
        noteDialogs();
        hostProgress_(done, total);
        noteEvent();
        // Tiles are kept only here, so a tile the module did not report as progress would be
        // missing from the run.
        keepTileBuffers();
    }

private:
    std::vector<CallStep>& steps() { return run_.calls.back().steps; }

    void noteDialogs() {
        const std::vector<win32emu::DialogBoxCall>& shown = win32emu::dialogBoxes();
        // The counter lasts for the whole recording, so each box is noted once, under the call in
        // which it was first seen.
        for (; dialogsNoted_ < shown.size(); ++dialogsNoted_) {
            const win32emu::DialogBoxCall& box = shown[dialogsNoted_];
            ShownDialog dialog{box.templateName, {}, box.ended};
            // Lists just the actions the box was fed; the second bound keeps the index inside
            // actions_ if more messages were fed than this call scripted.
            for (int i = 0; i < box.messagesFed && i < static_cast<int>(actions_.size()); ++i) {
                dialog.actionsDelivered.push_back(actions_[i].description);
            }
            steps().push_back(CallStep{CallStep::shownDialog, {}, dialog});
        }
    }

    void noteEvent() {
        // Takes the host's newest event, so it has to run right after the forwarded call.
        steps().push_back(CallStep{CallStep::hostCallback, host_.events().back(), {}});
    }

    void keepTileBuffers() {
        const FilterRecord& record = host_.record();
        int32 sampleBytes = host_.source().bytesPerSample();
        // Both plane numbers are inclusive: planes 0 to 2 are three planes, or 6 bytes per pixel
        // with 2-byte samples.
        int32 inPixelBytes = (record.inHiPlane - record.inLoPlane + 1) * sampleBytes;
        int32 outPixelBytes = (record.outHiPlane - record.outLoPlane + 1) * sampleBytes;
        LentTile tile{record.inRect,
                      record.outRect,
                      record.inRowBytes,
                      record.outRowBytes,
                      outPixelBytes,
                      {},
                      {}};
        tile.input = copyBuffer(record.inData, record.inRowBytes, heightOf(record.inRect),
                                widthOf(record.inRect) * inPixelBytes);
        tile.output = copyBuffer(record.outData, record.outRowBytes, heightOf(record.outRect),
                                 widthOf(record.outRect) * outPixelBytes);
        run_.tiles.push_back(std::move(tile));
    }

    hostemu::Host& host_;
    RecordedRun& run_;
    AdvanceStateProc hostAdvance_;
    ProgressProc hostProgress_;
    BufferProcs hostBuffers_;
    BufferProcs wrappedBuffers_;
    std::vector<UserAction> actions_;
    size_t dialogsNoted_ = 0;
};

OSErr PI_CDECL recordAllocate(int32 size, BufferID* bufferID) {
    return activeRecorder->allocate(size, bufferID);
}
Ptr PI_CDECL recordLock(BufferID bufferID, Boolean moveHigh) {
    return activeRecorder->lock(bufferID, moveHigh);
}
void PI_CDECL recordUnlock(BufferID bufferID) { activeRecorder->unlock(bufferID); }
OSErr PI_CDECL recordAdvance() { return activeRecorder->advance(); }
void PI_CDECL recordProgress(int32 done, int32 total) { activeRecorder->progress(done, total); }

// Indexed by the Direction value, with an unused slot at 0; the same value is the button's ID in
// the click message below.
const char* const directionButtons[] = {"", "Горизонтально", "Вертикально", "Перевернуть"};

std::vector<UserAction> directionDialogActions(Direction direction) {
    std::string button = isValidDirection(direction) ? directionButtons[direction] : "?";
    return {{"WM_INITDIALOG: the dialog opens", win32emu::initDialog()},
            {"WM_COMMAND " + std::to_string(direction) + ": a click on " + button,
             win32emu::pressButton(direction)}};
}

std::vector<UserAction> aboutBoxActions() {
    return {{"WM_INITDIALOG: the box opens", win32emu::initDialog()},
            {"WM_LBUTTONDOWN: a left click", win32emu::mouseDown(WM_LBUTTONDOWN)}};
}

}  // namespace

RecordedRun recordRun(const RunSetup& setup) {
    hostemu::Host host(setup.image, setup.config, ENTRYPOINT);
    win32emu::reset();
    RecordedRun run;
    run.filterRect = host.record().filterRect;
    Recorder recorder(host, run);
    // About is called only if it was asked for, and its failure ends the run before Parameters.
    if (setup.showAbout && recorder.call(filterSelectorAbout, aboutBoxActions()) != noErr) {
        throw ExplainError("About returned " + std::to_string(run.calls.back().result));
    }
    for (int16 selector : {filterSelectorParameters, filterSelectorPrepare, filterSelectorStart,
                           filterSelectorFinish}) {
        // Left empty for the other selectors, so their calls get an empty dialog script.
        std::vector<UserAction> actions;
        if (selector == filterSelectorParameters) {
            actions = directionDialogActions(setup.direction);
        }
        OSErr result = recorder.call(selector, actions);
        if (result != noErr) {
            throw ExplainError(std::string(selectorName(selector)) + " returned " +
                               std::to_string(result));
        }
    }
    // Faults are looked at once all calls have succeeded, and only the first is reported; a
    // failing call throws before this.
    if (!host.faults().empty()) {
        throw ExplainError("the host emulator found a fault: " + host.faults().front());
    }
    return run;
}

std::vector<hostemu::HostEvent> tileRequests(const RecordedRun& run) {
    std::vector<hostemu::HostEvent> requests;
    for (const RecordedCall& call : run.calls) {
        for (const CallStep& step : call.steps) {
            // The kind is tested first because a dialog step carries only a default event.
            if (step.kind == CallStep::hostCallback &&
                step.event.kind == hostemu::HostEvent::advanceState) {
                requests.push_back(step.event);
            }
        }
    }
    return requests;
}

const char* selectorName(int16 selector) {
    switch (selector) {
        case filterSelectorAbout:
            return "About";
        case filterSelectorParameters:
            return "Parameters";
        case filterSelectorPrepare:
            return "Prepare";
        case filterSelectorStart:
            return "Start";
        case filterSelectorContinue:
            return "Continue";
        case filterSelectorFinish:
            return "Finish";
        default:
            return "unknown";
    }
}

const char* directionWord(Direction direction) {
    switch (direction) {
        case directionHorizontal:
            return "left-right";
        case directionVertical:
            return "top-bottom";
        case directionBoth:
            return "both";
        default:
            return "no direction";
    }
}

std::string describe(const Rect& rect) {
    return "(" + std::to_string(rect.top) + ", " + std::to_string(rect.left) + ", " +
           std::to_string(rect.bottom) + ", " + std::to_string(rect.right) + ")";
}

// An empty or inverted rectangle gives zero or a negative height, for which copyBuffer returns no
// bytes.
int32 heightOf(const Rect& rect) { return int32{rect.bottom} - rect.top; }
int32 widthOf(const Rect& rect) { return int32{rect.right} - rect.left; }

}  // namespace explain
