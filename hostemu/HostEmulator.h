// Plays the host for a filter plug-in: builds a FilterRecord over an in-memory image, lends
// buffers through the buffer suite, answers advanceState by copying the requested input tile
// into a buffer and writing the output buffer back into the destination image, and records
// every callback with the record's rectangles and planes at that moment.
// Callbacks carry no context, so one Host is active at a time: the one whose call() runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../host/PIAbout.h"
#include "../host/PIFilter.h"
#include "GuardedBlock.h"
#include "Image.h"

namespace hostemu {

// What advanceState answers to a request the host cannot serve (outside the image, or
// input and output of different sizes).
constexpr OSErr requestRejectedErr = -50;

struct HostConfig {
    int16 imageMode = 0;             // 0: derived from the image's planes and sample size
    int16 planes = 0;                // 0: the image's planes
    Rect filterRect = {0, 0, 0, 0};  // all zero: the whole image
    int16 imageTop = 0;              // where the image lies in host coordinates
    int16 imageLeft = 0;
    int16 outTileHeight = 0;  // the host's tile suggestion, 0 for none
    int16 outTileWidth = 0;
    int32 inRowPadding = 0;  // spare bytes after each row of the tile buffers
    int32 outRowPadding = 0;
    bool zeroCopy = false;         // buffers point straight into the images
    int32 failAdvanceAtCall = -1;  // the advanceState call (0 first) that fails
    OSErr advanceError = -1;       // with this code
    bool lockFails = false;        // lockProc returns null
    bool allocateFails = false;    // allocateProc stores nothing and fails
    void* hostWindow = nullptr;    // PlatformData.hwnd
    // A selection over the image: one 8-bit plane of the image's size saying how much of the
    // filter's result the host keeps at each pixel (255 all of it, 0 none). The host says it
    // has one (haveMask) and, the plug-in not writing outside it, blends the result itself
    // when the run finishes. Empty: no selection.
    Image selection;
    // After Start, call Continue while the plug-in's request rectangles are not all empty (at
    // least once), as some hosts do; otherwise go from Start straight to Finish.
    bool continueUntilRequestsEmpty = false;
    // Told of every progress report, as a host's progress bar is.
    std::function<void(int32 done, int32 total)> onProgress;
    // Asked at every advanceState: true means the user has stopped the filter.
    std::function<bool()> userAborted;
};

struct HostEvent {
    enum Kind { allocate, lock, unlock, advanceState, progress };
    Kind kind;
    Rect inRect;
    Rect outRect;
    Rect maskRect;
    int16 inLoPlane, inHiPlane, outLoPlane, outHiPlane;
    int32 done, total;  // progress
    int32 size;         // allocate
    BufferID buffer;    // allocate (the new one), lock, unlock
};

class Host {
public:
    // Takes the source by value, so a caller that hands it over with std::move does not pay
    // for a third copy of a large image. The destination starts as a copy of the source.
    Host(Image source, const HostConfig& config, PluginEntryProc entry);
    // Takes destination, an image laid out as the source, for the output: the host copies the
    // source into it outside the filter rectangle only, for a plug-in known to write all of the
    // rectangle, where a copy there would only be overwritten. A destination laid out otherwise
    // is a fault, and a copy of the source is used instead.
    Host(Image source, Image destination, const HostConfig& config, PluginEntryProc entry);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // One call of the plug-in's entry point, as the host makes it. The About selector gets
    // the AboutRecord, every other one the FilterRecord.
    OSErr call(int16 selector);
    // The rest of a run once Start has succeeded: Continue as the config says, then Finish, then
    // the blend through the selection, if there is one.
    OSErr finishRun();
    // A run without the dialog, with the parameter block as the host holds it: Prepare,
    // Start, then finishRun().
    OSErr runFilter();
    // The host takes the filtered image as the document, so that the next run filters it.
    void keepResult() { source_ = destination_; }
    // The filtered image handed over whole, for a caller done with the host; the host is left
    // with none.
    Image takeDestination() { return std::move(destination_); }
    // The data argument passed with every call; may be set to null.
    void setDataArgument(intptr_t* data) { dataArgument_ = data; }

    FilterRecord& record() { return record_; }
    AboutRecord& aboutRecord() { return aboutRecord_; }
    HostConfig& config() { return config_; }
    const Image& source() const { return source_; }
    const Image& destination() const { return destination_; }
    // Both images' rows moved within their memory (Image::placeRows), as timing at another
    // alignment needs; a copy from the source written straight into the destination, as a
    // reference copy of the same bytes. Zero-copy tiles are lent from where the rows now lie.
    bool placeImageRows(int32_t firstRowOffset) {
        return source_.placeRows(firstRowOffset) && destination_.placeRows(firstRowOffset);
    }
    uint8_t* destinationRows() { return destination_.row(0); }
    const std::vector<HostEvent>& events() const { return events_; }
    int count(HostEvent::Kind kind) const;
    void clearEvents() { events_.clear(); }

    // The parameter block as the host holds it: a buffer of the host's own.
    BufferID newParameterBlock(int32_t direction);
    bool hasBlock() const { return record_.parameters != nullptr; }
    // The identifier in the record's parameters field, as a value: a 64-bit host's packing
    // leaves that field on a 4-byte boundary, where no reference to it may be bound.
    BufferID parameterBlock() const { return record_.parameters; }
    int32_t storedDirection() const;  // the block's four bytes
    // The block rewritten, as the dialog of a later run would.
    void setStoredDirection(int32_t direction);
    // How often the plug-in's entry point was called with this selector.
    int callsOf(int16 selector) const;
    int lockCount() const;

    // Everything the plug-in did to memory it must not touch: guard bytes, row padding of
    // images and tile buffers, the input buffer, requests outside the image. Not checked in
    // zero-copy mode, where the images themselves are the buffers.
    const std::vector<std::string>& faults() const { return faults_; }

    // Host-side ends of the callbacks; public only for the trampolines.
    OSErr allocate(int32 size, BufferID* bufferID);
    Ptr lock(BufferID bufferID, Boolean moveHigh);
    void unlock(BufferID bufferID);
    OSErr advance();
    void progress(int32 done, int32 total);

private:
    struct Tile;
    enum class DestinationStart { copyOfSource, givenOutsideFilter };
    Host(Image source, Image destination, DestinationStart start, const HostConfig& config,
         PluginEntryProc entry);
    void logEvent(HostEvent::Kind kind);
    bool requestFits(const Rect& rect, int16 loPlane, int16 hiPlane, const char* name);
    void prepareCopiedTile();
    // The image's sample at host coordinates (x, y).
    uint8_t* sourcePixel(int32 x, int32 y);
    uint8_t* destinationPixel(int32 x, int32 y);
    void commitTile();
    void copyOutsideFilter();
    void blendThroughSelection();
    void fault(const std::string& what);

    HostConfig config_;
    PluginEntryProc entry_;
    Image source_;
    Image destination_;
    // What the host hands the plug-in by address, each in memory of its own that ends at a
    // guard page (above 4 GB in a 64-bit Windows process): a read past the end of a record, or
    // a pointer cut to 32 bits, faults.
    GuardedBlock recordMemory_{sizeof(FilterRecord)};
    GuardedBlock aboutRecordMemory_{sizeof(AboutRecord)};
    GuardedBlock platformMemory_{sizeof(PlatformData)};
    GuardedBlock bufferProcsMemory_{sizeof(BufferProcs)};
    FilterRecord& record_;
    AboutRecord& aboutRecord_;
    PlatformData& platform_;
    BufferProcs& bufferProcs_;
    intptr_t dataValue_ = 0;
    intptr_t* dataArgument_ = &dataValue_;
    std::vector<std::unique_ptr<HostBuffer>> buffers_;
    std::unique_ptr<Tile> tile_;  // the tile handed out by the last advanceState
    int32 advanceCalls_ = 0;
    std::vector<int16> selectorsCalled_;
    std::vector<HostEvent> events_;
    std::vector<std::string> faults_;
};

// The image mode a host gives an image of this many planes and bytes per sample.
int16 imageModeFor(int32_t planes, int32_t bytesPerSample);

}  // namespace hostemu

// A buffer lent through the buffer suite.
struct HostBuffer {
    explicit HostBuffer(int32_t size) : memory(static_cast<size_t>(size)) {}
    hostemu::GuardedBlock memory;
    int lockCount = 0;
};
