// The host side of one filter run. Output tiles are written back when the next tile is
// requested and when a call ends with noErr, as a host commits them; a failed call's pending
// tile is dropped. Every check of the plug-in's behaviour ends in faults(), never in a crash.
#include "HostEmulator.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sstream>
#include <utility>

namespace hostemu {
namespace {

// A Host owns the source and destination images and the records it hands the plug-in's entry
// point. call() makes it the active host, runs one selector, and the plug-in's callbacks come back
// through the trampolines to that object. Each advance() settles the previous tile and lends a new
// one, built from the rectangles and planes the plug-in left in the record. Callbacks are logged
// in events_ and broken rules in faults_, so a run can be examined afterwards. runFilter() goes
// through the selectors in order, and a selection is blended in only after Finish succeeds.
constexpr uint8_t freshBlockPattern = 0xBD;  // a new parameter block's bytes before any write
constexpr uint8_t unwrittenPattern = 0xA5;   // output samples the plug-in has not written
constexpr uint8_t bufferPaddingPattern = 0x3C;
constexpr OSErr memFullErr = -108;

// The callbacks carry no context argument, so the trampolines find their host here. It is set only
// while call() runs the plug-in, and a callback made outside a call has no host to reach.
Host* activeHost = nullptr;

OSErr PI_CDECL allocateTrampoline(int32 size, BufferID* bufferID) {
    return activeHost->allocate(size, bufferID);
}
Ptr PI_CDECL lockTrampoline(BufferID bufferID, Boolean moveHigh) {
    return activeHost->lock(bufferID, moveHigh);
}
void PI_CDECL unlockTrampoline(BufferID bufferID) { activeHost->unlock(bufferID); }
OSErr PI_CDECL advanceTrampoline() { return activeHost->advance(); }
void PI_CDECL progressTrampoline(int32 done, int32 total) { activeHost->progress(done, total); }

// Coordinates are 16-bit but a span may not fit in 16 bits: from -30000 to 30000 is 60000.
int32 heightOf(const Rect& rect) { return int32{rect.bottom} - rect.top; }
int32 widthOf(const Rect& rect) { return int32{rect.right} - rect.left; }

// All zeros: for a request, no more data wanted; for the configured filter rectangle, the
// whole image.
bool isAllZero(const Rect& rect) {
    return rect.top == 0 && rect.left == 0 && rect.bottom == 0 && rect.right == 0;
}

std::string describe(const Rect& rect) {
    std::ostringstream text;
    text << "(" << rect.top << ", " << rect.left << ", " << rect.bottom << ", " << rect.right
         << ")";
    return text.str();
}

// A tile buffer: rows of samples at a stride, its last row ending at the guard page.
struct TileBuffer {
    // Padding follows every row but the last, so the last sample touches the guard page. Three
    // rows of 10 bytes with 6 of padding take 2 * 16 + 10 = 42 bytes. The size is computed from
    // rowBytes, which must therefore stay declared before memory.
    TileBuffer(int32 height, int32 rowSampleBytes, int32 padding)
        : rowBytes(rowSampleBytes + padding),
          sampleBytes(rowSampleBytes),
          rows(height),
          memory(height > 0 ? static_cast<size_t>(height - 1) * rowBytes + rowSampleBytes : 0) {
        std::memset(memory.data(), bufferPaddingPattern, memory.size());
    }
    uint8_t* row(int32 y) const { return memory.data() + static_cast<size_t>(y) * rowBytes; }
    bool paddingIntact() const {
        // The last row is left out because it has no padding; reading past it would hit the guard
        // page.
        for (int32 y = 0; y + 1 < rows; ++y) {
            for (int32 i = sampleBytes; i < rowBytes; ++i) {
                if (row(y)[i] != bufferPaddingPattern) {
                    return false;
                }
            }
        }
        return true;
    }
    int32 rowBytes;
    int32 sampleBytes;
    int32 rows;
    GuardedBlock memory;
};

// A zeroed T at the start of a block made for it.
template <typename T>
T& placeIn(GuardedBlock& block) {
    std::memset(block.data(), 0, sizeof(T));
    return *new (block.data()) T;
}

}  // namespace

// One lent tile, with its own copy of the request, since the plug-in rewrites the record's
// rectangles before the tile is committed. Plane ranges include both ends, so planes 0..2 give 3.
// The buffers are sized from inPlanes and outPlanes, which must stay declared before them.
struct Host::Tile {
    Tile(const Rect& in, const Rect& out, int16 inLo, int16 inHi, int16 outLo, int16 outHi,
         int32 bytesPerSample, const HostConfig& config)
        : inRect(in),
          outRect(out),
          inLoPlane(inLo),
          outLoPlane(outLo),
          inPlanes(inHi - inLo + 1),
          outPlanes(outHi - outLo + 1),
          bytesPerSample(bytesPerSample),
          input(heightOf(in), widthOf(in) * inPlanes * bytesPerSample, config.inRowPadding),
          output(heightOf(out), widthOf(out) * outPlanes * bytesPerSample, config.outRowPadding) {}
    Rect inRect;
    Rect outRect;
    int32 inLoPlane;
    int32 outLoPlane;
    int32 inPlanes;
    int32 outPlanes;
    int32 bytesPerSample;
    TileBuffer input;
    TileBuffer output;
};

// Three or more planes count as colour, fewer as grey. Any sample size but 2 bytes is treated as
// 8-bit.
int16 imageModeFor(int32_t planes, int32_t bytesPerSample) {
    bool color = planes >= 3;
    if (bytesPerSample == 2) {
        return color ? plugInModeRGB48 : plugInModeGray16;
    }
    return color ? plugInModeRGBColor : plugInModeGrayScale;
}

// The destination begins as a copy of the source, so pixels the plug-in never writes keep their
// source values.
Host::Host(Image source, const HostConfig& config, PluginEntryProc entry)
    : Host(std::move(source), Image(), DestinationStart::copyOfSource, config, entry) {}

// The caller's destination keeps its pixels inside the filter rectangle, and only those outside
// are taken from the source. A plug-in that skips part of its area thus leaves the caller's pixels
// showing there.
Host::Host(Image source, Image destination, const HostConfig& config, PluginEntryProc entry)
    : Host(std::move(source), std::move(destination), DestinationStart::givenOutsideFilter, config,
           entry) {}

Host::Host(Image source, Image destination, DestinationStart start, const HostConfig& config,
           PluginEntryProc entry)
    : config_(config),
      entry_(entry),
      source_(std::move(source)),
      destination_(std::move(destination)),
      record_(placeIn<FilterRecord>(recordMemory_)),
      aboutRecord_(placeIn<AboutRecord>(aboutRecordMemory_)),
      platform_(placeIn<PlatformData>(platformMemory_)),
      bufferProcs_(placeIn<BufferProcs>(bufferProcsMemory_)) {
    platform_.hwnd = config.hostWindow;
    aboutRecord_.platformData = &platform_;
    bufferProcs_.bufferProcsVersion = 2;
    bufferProcs_.numBufferProcs = 5;
    bufferProcs_.allocateProc = allocateTrampoline;
    bufferProcs_.lockProc = lockTrampoline;
    bufferProcs_.unlockProc = unlockTrampoline;

    record_.progressProc = progressTrampoline;
    record_.advanceState = advanceTrampoline;
    record_.platformData = &platform_;
    record_.bufferProcs = &bufferProcs_;
    // A zero in the configuration means the value is taken from the source image; a nonzero one is
    // passed on even if it disagrees with the image.
    record_.planes = config.planes != 0 ? config.planes : static_cast<int16>(source_.planes());
    record_.imageMode = config.imageMode != 0
                            ? config.imageMode
                            : imageModeFor(source_.planes(), source_.bytesPerSample());
    const Rect& filter = config.filterRect;
    bool wholeImage = isAllZero(filter);
    // The rectangle is in image coordinates, which need not start at 0: with imageTop 10 and a
    // height of 100 it runs from 10 to 110, bottom exclusive.
    record_.filterRect = wholeImage ? Rect{config.imageTop, config.imageLeft,
                                           static_cast<int16>(config.imageTop + source_.height()),
                                           static_cast<int16>(config.imageLeft + source_.width())}
                                    : filter;
    record_.outTileHeight = config.outTileHeight;
    record_.outTileWidth = config.outTileWidth;
    // The plug-in is told only that a mask exists. The mask rectangle and data stay unset, and the
    // host applies the selection itself once the run is over.
    record_.haveMask = config.selection.width() > 0 ? 1 : 0;
    bool selectionFits = config.selection.width() == source_.width() &&
                         config.selection.height() == source_.height() &&
                         config.selection.planes() == 1 && config.selection.bytesPerSample() == 1;
    if (record_.haveMask != 0 && !selectionFits) {
        fault("the selection is not one 8-bit plane of the image's size");
        // Blending reads one selection sample for each source pixel, so a selection of another
        // shape is reported and then ignored.
        record_.haveMask = 0;
    }
    record_.maxSpace = 1 << 24;
    record_.bufferSpace = 1 << 20;
    // Later code indexes the destination with the source's dimensions and planes, so a mismatched
    // one is reported and replaced by a copy of the source.
    bool laidOutAsSource = destination_.width() == source_.width() &&
                           destination_.height() == source_.height() &&
                           destination_.planes() == source_.planes() &&
                           destination_.bytesPerSample() == source_.bytesPerSample() &&
                           destination_.rowBytes() == source_.rowBytes();
    if (start == DestinationStart::givenOutsideFilter && !laidOutAsSource) {
        fault("the destination is not laid out as the source");
    }
    if (start == DestinationStart::givenOutsideFilter && laidOutAsSource) {
        copyOutsideFilter();
    } else {
        destination_ = source_;
    }
}

Host::~Host() {
    // call() normally puts the earlier host back; this covers a host destroyed while it is still
    // the active one.
    if (activeHost == this) {
        activeHost = nullptr;
    }
}

// Runs one selector. The previous active host is remembered and restored, so a callback may run a
// second host without cutting the first one off from its own callbacks.
OSErr Host::call(int16 selector) {
    Host* previous = activeHost;
    activeHost = this;
    selectorsCalled_.push_back(selector);
    int16 result = 0x7A7A;  // anything but a real result: the plug-in must write it
    void* recordArgument = selector == filterSelectorAbout ? static_cast<void*>(&aboutRecord_)
                                                           : static_cast<void*>(&record_);
    entry_(selector, recordArgument, dataArgument_, &result);
    // The last tile has no following advance() to commit it, so a successful return does. After an
    // error the reset below drops it, and the destination keeps only the tiles committed earlier.
    if (result == noErr) {
        commitTile();
    }
    tile_.reset();
    // Zero-copy runs are for timing: there the images are the buffers, and nothing is checked.
    if (!config_.zeroCopy && !destination_.paddingIntact()) {
        fault("row padding of the destination image changed");
    }
    activeHost = previous;
    return result;
}

// Continue runs at least once when it is asked for, then repeats until all three request
// rectangles are zero. An error from it ends the run without Finish. Reaching the limit records a
// fault, yet Finish still follows.
OSErr Host::finishRun() {
    // A plug-in that never empties its requests must not keep the host looping.
    constexpr int continueLimit = 1000;
    if (config_.continueUntilRequestsEmpty) {
        int calls = 0;
        do {
            OSErr result = call(filterSelectorContinue);
            if (result != noErr) {
                return result;
            }
            if (++calls == continueLimit) {
                fault("Continue never emptied the request rectangles");
                break;
            }
        } while (!isAllZero(record_.inRect) || !isAllZero(record_.outRect) ||
                 !isAllZero(record_.maskRect));
    }
    OSErr result = call(filterSelectorFinish);
    // Blending waits for Finish because that call may still commit a tile. It also needs whole
    // results, as it overwrites the destination in place.
    if (result == noErr && record_.haveMask != 0) {
        blendThroughSelection();
    }
    return result;
}

// An error from Prepare or Start is returned at once, and no later selector is called.
OSErr Host::runFilter() {
    OSErr result = call(filterSelectorPrepare);
    if (result == noErr) {
        result = call(filterSelectorStart);
    }
    return result == noErr ? finishRun() : result;
}

int Host::count(HostEvent::Kind kind) const {
    int n = 0;
    for (const HostEvent& event : events_) {
        n += event.kind == kind ? 1 : 0;
    }
    return n;
}

// Stands in for a block kept from an earlier run: four bytes holding the direction. Blocks already
// in buffers_ stay allocated, so their identifiers remain known to lock() and unlock().
BufferID Host::newParameterBlock(int32_t direction) {
    buffers_.push_back(std::make_unique<HostBuffer>(4));
    std::memcpy(buffers_.back()->memory.data(), &direction, 4);
    record_.parameters = buffers_.back().get();
    return record_.parameters;
}

// The record must already hold a parameter block of at least four bytes.
int32_t Host::storedDirection() const {
    int32_t direction = 0;
    std::memcpy(&direction, record_.parameters->memory.data(), 4);
    return direction;
}

void Host::setStoredDirection(int32_t direction) {
    if (record_.parameters == nullptr) {
        fault("a stored direction set with no parameter block");
        return;
    }
    std::memcpy(record_.parameters->memory.data(), &direction, 4);
}

int Host::callsOf(int16 selector) const {
    return int(std::count(selectorsCalled_.begin(), selectorsCalled_.end(), selector));
}

// With no parameter block the count is 0, the same as for a block with every lock released.
int Host::lockCount() const { return record_.parameters ? record_.parameters->lockCount : 0; }

// Copies the record's request as it stands at the moment of the callback. Callers fill in their
// own details through events_.back() right afterwards, so no other event may be logged in between.
void Host::logEvent(HostEvent::Kind kind) {
    HostEvent event{};
    event.kind = kind;
    event.inRect = record_.inRect;
    event.outRect = record_.outRect;
    event.maskRect = record_.maskRect;
    event.inLoPlane = record_.inLoPlane;
    event.inHiPlane = record_.inHiPlane;
    event.outLoPlane = record_.outLoPlane;
    event.outHiPlane = record_.outHiPlane;
    events_.push_back(event);
}

// Refused requests are logged too, with their size but no buffer. A negative size is answered as
// if memory had run out.
OSErr Host::allocate(int32 size, BufferID* bufferID) {
    logEvent(HostEvent::allocate);
    events_.back().size = size;
    if (config_.allocateFails || size < 0) {
        return memFullErr;
    }
    // The container holds pointers to the blocks, so an identifier already handed out stays valid
    // as more are added.
    buffers_.push_back(std::make_unique<HostBuffer>(size));
    // The fill is deliberately not zero, so a plug-in that reads a new block before writing it
    // gets a recognisable value.
    std::memset(buffers_.back()->memory.data(), freshBlockPattern, static_cast<size_t>(size));
    // The plug-in passes the address of the record's parameters field, which a 64-bit host's
    // packing leaves on a 4-byte boundary: store it without assuming pointer alignment.
    BufferID allocated = buffers_.back().get();
    std::memcpy(bufferID, &allocated, sizeof allocated);
    events_.back().buffer = allocated;
    return noErr;
}

Ptr Host::lock(BufferID bufferID, Boolean moveHigh) {
    logEvent(HostEvent::lock);
    events_.back().buffer = bufferID;
    // Asking for the move is recorded as a fault, but the lock still goes ahead.
    if (moveHigh != 0) {
        fault("lockProc asked to move the block high");
    }
    // A simulated failure returns before the count is raised, so the plug-in owes no unlock for
    // it.
    if (config_.lockFails) {
        return nullptr;
    }
    // The identifier is only compared with the known ones and never followed, so a stray value
    // ends as a fault and not a crash. A null one gets a null pointer without a fault.
    for (const auto& buffer : buffers_) {
        if (buffer.get() == bufferID) {
            ++buffer->lockCount;
            return reinterpret_cast<Ptr>(buffer->memory.data());
        }
    }
    if (bufferID != nullptr) {
        fault("lockProc given an identifier the host never handed out");
    }
    return nullptr;
}

void Host::unlock(BufferID bufferID) {
    logEvent(HostEvent::unlock);
    events_.back().buffer = bufferID;
    for (const auto& buffer : buffers_) {
        if (buffer.get() == bufferID) {
            // Locks nest, and each needs its own unlock. The count stops at 0, so one unlock too
            // many leaves later counts correct.
            if (buffer->lockCount == 0) {
                fault("unlockProc on a block that is not locked");
            } else {
                --buffer->lockCount;
            }
            return;
        }
    }
    fault("unlockProc given an identifier the host never handed out");
}

void Host::progress(int32 done, int32 total) {
    logEvent(HostEvent::progress);
    events_.back().done = done;
    events_.back().total = total;
    if (config_.onProgress) {
        config_.onProgress(done, total);
    }
}

// Bottom and right are exclusive: with imageTop 10 and a height of 100, a bottom of 110 still fits
// and 111 does not. An empty rectangle passes if its edges lie within the image. hiPlane is
// inclusive, so it must stay below the plane count.
bool Host::requestFits(const Rect& rect, int16 loPlane, int16 hiPlane, const char* name) {
    bool inside = rect.top >= config_.imageTop && rect.left >= config_.imageLeft &&
                  rect.top <= rect.bottom && rect.left <= rect.right &&
                  rect.bottom <= config_.imageTop + source_.height() &&
                  rect.right <= config_.imageLeft + source_.width();
    bool planesInside = loPlane >= 0 && loPlane <= hiPlane && hiPlane < source_.planes();
    if (!inside || !planesInside) {
        std::ostringstream text;
        text << name << " " << describe(rect) << " planes " << loPlane << ".." << hiPlane
             << " lies outside the image";
        fault(text.str());
    }
    return inside && planesInside;
}

OSErr Host::advance() {
    logEvent(HostEvent::advanceState);
    // The previous tile is committed before anything can fail, so an error or abort below does not
    // lose finished work.
    commitTile();
    // Cleared before the checks, so a plug-in that carries on after an error finds null pointers
    // and not those of the tile just released.
    record_.inData = nullptr;
    record_.outData = nullptr;
    record_.inRowBytes = 0;
    record_.outRowBytes = 0;
    // The count starts at 0: failAdvanceAtCall 0 fails the first request and 2 the third. Every
    // call is counted, whether it succeeds or not.
    if (advanceCalls_++ == config_.failAdvanceAtCall) {
        return config_.advanceError;
    }
    if (config_.userAborted && config_.userAborted()) {
        return userCanceledErr;
    }
    if (!requestFits(record_.inRect, record_.inLoPlane, record_.inHiPlane, "inRect") ||
        !requestFits(record_.outRect, record_.outLoPlane, record_.outHiPlane, "outRect")) {
        return requestRejectedErr;
    }
    // Here the plug-in reads and writes the images directly. No tile is made, so commitTile() has
    // nothing to check or copy.
    if (config_.zeroCopy) {
        // The images interleave all their planes, so a request for fewer would step through the
        // pixels at the wrong distance.
        bool allPlanes = record_.inLoPlane == 0 && record_.outLoPlane == 0 &&
                         record_.inHiPlane == source_.planes() - 1 &&
                         record_.outHiPlane == source_.planes() - 1;
        if (!allPlanes) {
            fault("zero-copy tiles must carry every plane");
            return requestRejectedErr;
        }
        record_.inData = sourcePixel(record_.inRect.left, record_.inRect.top);
        record_.inRowBytes = source_.rowBytes();
        record_.outData = destinationPixel(record_.outRect.left, record_.outRect.top);
        record_.outRowBytes = destination_.rowBytes();
        return noErr;
    }
    prepareCopiedTile();
    return noErr;
}

void Host::prepareCopiedTile() {
    // The rectangles and planes have passed requestFits() by now, so the copies below stay inside
    // the source.
    tile_ = std::make_unique<Tile>(record_.inRect, record_.outRect, record_.inLoPlane,
                                   record_.inHiPlane, record_.outLoPlane, record_.outHiPlane,
                                   source_.bytesPerSample(), config_);
    Tile& tile = *tile_;
    size_t sampleBytes = static_cast<size_t>(tile.bytesPerSample);
    for (int32 y = 0; y < heightOf(tile.inRect); ++y) {
        for (int32 x = 0; x < widthOf(tile.inRect); ++x) {
            // Only the requested planes are lent, packed together. For plane 1 alone of an 8-bit,
            // three-plane image, pixel x is read 1 byte into its three and written at byte x of
            // the row.
            const uint8_t* from = sourcePixel(tile.inRect.left + x, tile.inRect.top + y) +
                                  tile.inLoPlane * sampleBytes;
            uint8_t* to = tile.input.row(y) + x * tile.inPlanes * sampleBytes;
            std::memcpy(to, from, tile.inPlanes * sampleBytes);
        }
    }
    for (int32 y = 0; y < heightOf(tile.outRect); ++y) {
        // Only the samples are filled; the padding keeps its own pattern for the later check.
        std::memset(tile.output.row(y), unwrittenPattern,
                    static_cast<size_t>(tile.output.sampleBytes));
    }
    // A buffer of no bytes is lent as a null pointer.
    record_.inData = tile.input.memory.size() ? tile.input.memory.data() : nullptr;
    record_.inRowBytes = tile.input.rowBytes;
    record_.outData = tile.output.memory.size() ? tile.output.memory.data() : nullptr;
    record_.outRowBytes = tile.output.rowBytes;
}

// Checks the lent tile, then copies its output into the destination. Without a pending tile it
// does nothing, as on the first advance() of a call or in zero-copy runs. The checks happen only
// here, so a tile dropped after an error is not examined.
void Host::commitTile() {
    if (!tile_) {
        return;
    }
    Tile& tile = *tile_;
    std::string where = " of the tile at outRect " + describe(tile.outRect);
    // Writing past the end of a buffer faults at once; writing before its start shows only in
    // these spare bytes.
    if (!tile.input.memory.spareIntact() || !tile.output.memory.spareIntact()) {
        fault("guard bytes before a tile buffer changed" + where);
    }
    if (!tile.input.paddingIntact() || !tile.output.paddingIntact()) {
        fault("row padding" + where + " changed");
    }
    size_t sampleBytes = static_cast<size_t>(tile.bytesPerSample);
    for (int32 y = 0; y < heightOf(tile.inRect); ++y) {
        for (int32 x = 0; x < widthOf(tile.inRect); ++x) {
            const uint8_t* original = sourcePixel(tile.inRect.left + x, tile.inRect.top + y) +
                                      tile.inLoPlane * sampleBytes;
            const uint8_t* lent = tile.input.row(y) + x * tile.inPlanes * sampleBytes;
            // The source does not change during a run, so any difference means the plug-in wrote
            // into its input.
            if (std::memcmp(original, lent, tile.inPlanes * sampleBytes) != 0) {
                fault("input buffer written" + where);
                // Moving y to the end stops the outer loop as well, so a tile gives at most one
                // such fault.
                y = heightOf(tile.inRect);
                break;
            }
        }
    }
    for (int32 y = 0; y < heightOf(tile.outRect); ++y) {
        for (int32 x = 0; x < widthOf(tile.outRect); ++x) {
            uint8_t* to = destinationPixel(tile.outRect.left + x, tile.outRect.top + y) +
                          tile.outLoPlane * sampleBytes;
            const uint8_t* from = tile.output.row(y) + x * tile.outPlanes * sampleBytes;
            // Samples the plug-in left alone are copied too and carry unwrittenPattern into the
            // destination, where the gap can be seen.
            std::memcpy(to, from, tile.outPlanes * sampleBytes);
        }
    }
    // Releasing the tile keeps it from being committed again when the call ends.
    tile_.reset();
}

void Host::copyOutsideFilter() {
    // The filter rectangle in image coordinates, clipped to the image.
    auto clip = [](int32 value, int32 size) { return value < 0 ? 0 : value > size ? size : value; };
    const Rect& filter = record_.filterRect;
    // With imageTop 10 and a height of 100, a filter from 30 to 150 gives rows 20 to 100: the
    // bottom comes out as 140 and is cut to the height.
    int32 top = clip(filter.top - config_.imageTop, source_.height());
    int32 bottom = clip(filter.bottom - config_.imageTop, source_.height());
    int32 left = clip(filter.left - config_.imageLeft, source_.width());
    int32 right = clip(filter.right - config_.imageLeft, source_.width());
    bool empty = top >= bottom || left >= right;
    size_t pixelBytes = source_.pixelBytes();
    for (int32 y = 0; y < source_.height(); ++y) {
        // Rows above or below the filter, or every row if nothing of it lies in the image, come
        // whole from the source.
        if (empty || y < top || y >= bottom) {
            std::memcpy(destination_.row(y), source_.row(y), source_.width() * pixelBytes);
            continue;
        }
        // In a row that crosses the filter only the parts to its left and right are copied. A
        // filter reaching an edge makes that copy zero bytes long.
        std::memcpy(destination_.row(y), source_.row(y), left * pixelBytes);
        std::memcpy(destination_.pixel(right, y), source_.pixel(right, y),
                    (source_.width() - right) * pixelBytes);
    }
}

// Where the selection is partial, the host keeps that share of the result and the rest of the
// source, rounded to the nearest sample.
void Host::blendThroughSelection() {
    for (int32 y = 0; y < source_.height(); ++y) {
        for (int32 x = 0; x < source_.width(); ++x) {
            uint32_t kept = config_.selection.sample(x, y, 0);
            for (int32 plane = 0; plane < source_.planes(); ++plane) {
                uint32_t filtered = destination_.sample(x, y, plane);
                uint32_t original = source_.sample(x, y, plane);
                // Adding 127 before dividing by 255 does the rounding. With 200 filtered, 100
                // original and 128 kept, (25600 + 12700 + 127) / 255 gives 150. A selection of 0
                // gives back the source exactly and 255 the result. Even 16-bit samples stay well
                // within 32 bits: 65535 * 255 is under 17 million.
                destination_.setSample(x, y, plane,
                                       (filtered * kept + original * (255 - kept) + 127) / 255);
            }
        }
    }
}

// Takes image coordinates, as requests do, and subtracts the configured origin to reach the stored
// pixel.
uint8_t* Host::sourcePixel(int32 x, int32 y) {
    return source_.pixel(x - config_.imageLeft, y - config_.imageTop);
}

uint8_t* Host::destinationPixel(int32 x, int32 y) {
    return destination_.pixel(x - config_.imageLeft, y - config_.imageTop);
}

// Faults only gather here and the run goes on, so one run can report several.
void Host::fault(const std::string& what) { faults_.push_back(what); }

}  // namespace hostemu
