// The host's callbacks carry no context, so the timing wrappers around them find the pass being
// timed through one file-level pointer: one TimedPass runs at a time.
#include "PassTimings.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "MachineDescription.h"
#include "plugin/RowCopy.h"
#include "testsupport/ReferenceMirror.h"

namespace bench {

// The order here is the order of the runs and of the tables' rows, and the names are both part of
// each key and what --only searches. "rgb8" picks one layout, since "rgba8" does not contain it,
// while "rgb" picks four and "16" picks three.
const Layout layouts[6] = {{"gray8", 1, 1},  {"rgb8", 3, 1},  {"rgba8", 4, 1},
                           {"gray16", 1, 2}, {"rgb16", 3, 2}, {"rgba16", 4, 2}};
// Index 0 is empty because caseName leaves the direction out of a key for 0, and the tables index
// from 1 to 3.
const char* const directionNames[4] = {"", "horizontal", "vertical", "both"};

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The state of one runModule call, living on its stack. It is filled by position there, so the
// order of these fields and of that initializer must change together. The last three are sums in
// seconds, and inHost lies within inEntry, which is what lets their difference stand for the
// module's share.
struct CallbackClock {
    PluginEntryProc entry;
    FilterRecord* record;
    AdvanceStateProc advanceState;
    ProgressProc progress;
    bool timeTileMemcpy;
    double inEntry;
    // Also takes in the tile memcpy below, which is the benchmark's own work and must not be
    // charged to the module.
    double inHost;
    double tileMemcpy;
};

// Set only while runModule is inside the host's call and null otherwise. The wrappers dereference
// it without a check, so a call into the module by any other route would crash.
CallbackClock* activeClock = nullptr;

// Copies the lent tile unmirrored, row by row over separate strides, so bytes between the rows are
// left out. The size comes from outRect alone: 256 pixels across with 3 planes are 768 samples,
// which make 1536 bytes a row in a 16-bit mode.
void copyTileBytes(const FilterRecord& record) {
    const uint8_t* in = static_cast<const uint8_t*>(record.inData);
    uint8_t* out = static_cast<uint8_t*>(record.outData);
    int32 rows = int32{record.outRect.bottom} - record.outRect.top;
    int32 samples = (int32{record.outRect.right} - record.outRect.left) * record.planes;
    size_t rowBytes = static_cast<size_t>(samples) * (record.imageMode >= plugInModeGray16 ? 2 : 1);
    for (int32 y = 0; y < rows; ++y) {
        std::memcpy(out + static_cast<ptrdiff_t>(y) * record.outRowBytes,
                    in + static_cast<ptrdiff_t>(y) * record.inRowBytes, rowBytes);
    }
}

OSErr PI_CDECL timedAdvanceState() {
    CallbackClock& clock = *activeClock;
    Clock::time_point start = Clock::now();
    OSErr result = clock.advanceState();
    Clock::time_point lent = Clock::now();
    clock.inHost += secondsBetween(start, lent);
    // The copy runs only when the host has lent an output buffer, and before control returns to
    // the module, which then writes its own result over it. If the host took 2 ms and the copy 1
    // ms, inHost grows by 3 and tileMemcpy by 1, so the module's share stays clear of both.
    if (result == noErr && clock.timeTileMemcpy && clock.record->outData != nullptr) {
        copyTileBytes(*clock.record);
        Clock::time_point copied = Clock::now();
        clock.tileMemcpy += secondsBetween(lent, copied);
        clock.inHost += secondsBetween(lent, copied);
    }
    return result;
}

void PI_CDECL timedProgress(int32 done, int32 total) {
    CallbackClock& clock = *activeClock;
    Clock::time_point start = Clock::now();
    clock.progress(done, total);
    clock.inHost += secondsBetween(start, Clock::now());
}

// The module's entry point, timed by itself: the host's own work around the call (writing back
// the last tile, checking its images) is not the module's.
void PI_CDECL timedEntry(int16 selector, void* record, intptr_t* data, int16* result) {
    CallbackClock& clock = *activeClock;
    Clock::time_point start = Clock::now();
    clock.entry(selector, record, data, result);
    // Added up rather than assigned, so that the entry time stays comparable with inHost, which
    // grows over the same calls.
    clock.inEntry += secondsBetween(start, Clock::now());
}

}  // namespace

// Builds the key that the cases, addRatiosToAgainst and the tables must all form alike, such as
// "memcpy/rgb8/line0" for direction 0. The zero-copy keys later gain "/cold" or "/warm" from the
// rounds, and the copying host's keys do not.
std::string caseName(const std::string& kind, const Layout& layout, int direction, int lineOffset) {
    std::string name = kind + "/" + layout.name;
    if (direction != 0) {
        name += std::string("/") + directionNames[direction];
    }
    return name + "/line" + std::to_string(lineOffset);
}

hostemu::Image randomImage(const Layout& layout, int side, int lineOffset) {
    hostemu::Image image(side, side, layout.planes, layout.bytesPerSample, 0, lineOffset);
    image.fillRandom(1);
    return image;
}

void streamingCopy(const uint8_t* source, uint8_t* destination, size_t bytes) {
    SourcePrefetch none{0, 0, 0, 0, PrefetchLevel::first};
    // The whole buffer is passed as a single row of `bytes` bytes with a pixel size of 1, so the
    // zero strides are never stepped over. It takes the same instruction set and streaming stores
    // as tileWalkCopy, but nothing is fetched ahead by tile.
    TileRows whole{source, 0, destination, 0, 1, bytes, 1, none, SplitLines::plain};
    rowCopierFor(availableRowInstructions(), RowStores::streaming)(whole);
}

// Source and destination must share one row stride, since the same offset is added to both
// pointers. It walks the tiles left to right, then top to bottom, and the image is square with
// `side` pixels each way.
void tileWalkCopy(const uint8_t* source, uint8_t* destination, int32_t rowBytes, int side,
                  size_t pixelBytes) {
    RowCopier copy = rowCopierFor(availableRowInstructions(), RowStores::streaming);
    ptrdiff_t stride = rowBytes;
    // Rounded up so that a part tile at the edge counts: 4096 gives 16 tiles, and 4097 would give
    // 17, the last one a single pixel wide by sideOf.
    int tiles = (side + tileSide - 1) / tileSide;
    auto tileStart = [&](int tileRow, int tileColumn) {
        // Widened before multiplying, so that the offset cannot overflow an int in a large image.
        // Tile row 1, column 2 of a 3-byte layout starts at 256 strides plus 2 * 256 * 3 = 1536
        // bytes.
        return static_cast<ptrdiff_t>(tileRow) * tileSide * stride +
               static_cast<ptrdiff_t>(tileColumn) * tileSide * static_cast<ptrdiff_t>(pixelBytes);
    };
    auto sideOf = [&](int tile) { return std::min(tileSide, side - tile * tileSide); };
    for (int tileRow = 0; tileRow < tiles; ++tileRow) {
        for (int tileColumn = 0; tileColumn < tiles; ++tileColumn) {
            ptrdiff_t start = tileStart(tileRow, tileColumn);
            size_t rowBytesOfTile = static_cast<size_t>(sideOf(tileColumn)) * pixelBytes;
            TileRows tile{source + start,
                          stride,
                          destination + start,
                          stride,
                          static_cast<size_t>(sideOf(tileRow)),
                          rowBytesOfTile,
                          pixelBytes,
                          {sourceRowsAhead(rowBytesOfTile), 0, static_cast<uintptr_t>(stride), 0,
                           prefetchLevelFor(false, pixelBytes, sourceRowsAhead(rowBytesOfTile))},
                          splitLinesFor(pixelBytes, false)};
            bool lastInRow = tileColumn + 1 == tiles;
            // Tells the kernel where the following tile starts, so that it can fetch into it. At
            // the end of a tile row this wraps: after row 0, column 15 comes row 1, column 0. The
            // very last tile keeps the zeros it was built with, so no address past the image is
            // formed.
            if (!lastInRow || tileRow + 1 < tiles) {
                int nextRow = lastInRow ? tileRow + 1 : tileRow;
                int nextColumn = lastInRow ? 0 : tileColumn + 1;
                tile.prefetch.nextFirst =
                    reinterpret_cast<uintptr_t>(source + tileStart(nextRow, nextColumn));
                tile.prefetch.nextRows = static_cast<size_t>(sideOf(nextRow));
            }
            copy(tile);
        }
    }
}

// The host is given timedEntry in place of the module, and timedEntry calls whichever entry the
// active clock names. That is how runModule can send two modules through one host and one pair of
// images. The parameter blocks are made once per direction and reused by every pass, and index 0
// stays unused.
TimedPass::TimedPass(PluginEntryProc entry, const Layout& layout, int side, HostMode mode,
                     int lineOffset, bool timeTileMemcpy)
    : entry_(entry), parameters_(), timeTileMemcpy_(timeTileMemcpy) {
    hostemu::HostConfig config;
    config.zeroCopy = mode == HostMode::zeroCopy;
    host_ =
        std::make_unique<hostemu::Host>(randomImage(layout, side, lineOffset), config, timedEntry);
    for (int direction = 1; direction <= 3; ++direction) {
        parameters_[direction] = host_->newParameterBlock(direction);
    }
}

TimedPass::~TimedPass() = default;

PassSeconds TimedPass::runModule(PluginEntryProc entry, int direction) {
    FilterRecord& record = host_->record();
    record.parameters = parameters_[direction];
    // The host's own callbacks are saved before the record is pointed at the wrappers. In the
    // other order the wrappers would be saved as their own targets and call themselves without
    // end.
    CallbackClock clock{
        entry, &record, record.advanceState, record.progressProc, timeTileMemcpy_, 0, 0, 0};
    activeClock = &clock;
    record.advanceState = timedAdvanceState;
    record.progressProc = timedProgress;
    host_->clearEvents();
    OSErr result = host_->call(filterSelectorStart);
    // Put back before the result is looked at, so a failed pass also leaves the record ready for
    // the next one. The pointer to the clock is cleared as well, since the clock goes with this
    // stack frame.
    record.advanceState = clock.advanceState;
    record.progressProc = clock.progress;
    activeClock = nullptr;
    if (result != noErr) {
        std::fprintf(stderr, "Start failed with %d\n", result);
        // NaN marks a failed pass without ending the run: std::fmin passes over it in
        // timeCopyingHost, and the tables leave out a row whose own time is NaN.
        return {std::nan(""), std::nan(""), std::nan("")};
    }
    // With 30 ms in the entry point and 4 ms in the callbacks, this gives a call of 30 ms and a
    // module share of 26 ms.
    return {clock.inEntry, clock.inEntry - clock.inHost, clock.tileMemcpy};
}

namespace {

double secondsOf(const std::function<void()>& work) {
    Clock::time_point start = Clock::now();
    work();
    return secondsBetween(start, Clock::now());
}

// A layout's zero-copy passes in every direction at both line offsets, the other module's too
// where there is one, and in the same memory at the same offsets memcpy, the streaming copy
// and the tile walk's straight copy of the same bytes, from the pass's source image into its
// destination image; then the side's own cases. Every case moves the rows to its offset before
// it is timed, which touches no sample. The cases own what they time, which goes when they go.
std::vector<Case> zeroCopyCases(const std::shared_ptr<TimedPass>& pass, const Layout& layout,
                                PluginEntryProc against, const ExtraCases& extras) {
    std::vector<Case> cases;
    hostemu::Host& host = pass->host();
    int32_t rowBytes = host.source().rowBytes();
    // Whole rows by their stride, any padding included, so the plain copies take the image as one
    // unbroken run of bytes. For rgba16 that is at least 32768 * 4096 bytes, or 128 MB.
    size_t bytes = size_t(rowBytes) * size_t(host.source().height());
    size_t pixelBytes = host.source().pixelBytes();
    // Wraps a copy so that the rows are placed outside the measured span. The lambdas capture the
    // shared pointer by value, which keeps the host and its images alive as long as a case exists.
    auto timedAt = [pass](int lineOffset, std::function<void(hostemu::Host&)> work) {
        return [pass, lineOffset, work] {
            hostemu::Host& host = pass->host();
            host.placeImageRows(lineOffset);
            return secondsOf([&] { work(host); });
        };
    };
    for (int lineOffset : lineOffsets) {
        for (int direction = 1; direction <= 3; ++direction) {
            cases.push_back(
                {caseName("start", layout, direction, lineOffset), [pass, direction, lineOffset] {
                     pass->host().placeImageRows(lineOffset);
                     // The whole call is what counts here, callbacks included, whereas
                     // timeCopyingHost takes the module's share, because there the host's tile
                     // copying falls inside the callbacks.
                     return pass->run(direction).call;
                 }});
            if (against != nullptr) {
                cases.push_back({caseName("against", layout, direction, lineOffset),
                                 [pass, against, direction, lineOffset] {
                                     pass->host().placeImageRows(lineOffset);
                                     return pass->runModule(against, direction).call;
                                 }});
            }
        }
        cases.push_back({caseName("memcpy", layout, 0, lineOffset),
                         timedAt(lineOffset, [bytes](hostemu::Host& host) {
                             std::memcpy(host.destinationRows(), host.source().row(0), bytes);
                         })});
        cases.push_back({caseName("stream", layout, 0, lineOffset),
                         timedAt(lineOffset, [bytes](hostemu::Host& host) {
                             streamingCopy(host.source().row(0), host.destinationRows(), bytes);
                         })});
        cases.push_back({caseName("walk", layout, 0, lineOffset),
                         timedAt(lineOffset, [rowBytes, pixelBytes](hostemu::Host& host) {
                             tileWalkCopy(host.source().row(0), host.destinationRows(), rowBytes,
                                          mainSide, pixelBytes);
                         })});
    }
    // Appended to the same vector, so the extra cases are drawn into the same rounds as the passes
    // they are compared with.
    extras(layout, cases);
    return cases;
}

// Every pass of each module and the tile walk's copy, at both offsets, checked byte for byte
// against the reference mirror and the source: a kernel that is fast because it is wrong shows
// here.
bool checkResults(TimedPass& pass, const Layout& layout, PluginEntryProc entry,
                  PluginEntryProc against) {
    // Goes on after a mismatch so that every wrong case is named, and reports through the return
    // value. It runs apart from the timed rounds, so the comparisons do not disturb the times.
    hostemu::Host& host = pass.host();
    bool allRight = true;
    const std::pair<const char*, PluginEntryProc> modules[] = {{"start", entry},
                                                               {"against", against}};
    for (int lineOffset : lineOffsets) {
        host.placeImageRows(lineOffset);
        hostemu::Image source = host.source();
        Rect whole = {0, 0, static_cast<int16>(mainSide), static_cast<int16>(mainSide)};
        for (int direction = 1; direction <= 3; ++direction) {
            // Computed once for a direction and compared with both modules' results, from the
            // source as it stands at this row offset.
            hostemu::Image expected = testsupport::referenceMirror(source, whole, direction);
            for (const auto& [kind, module] : modules) {
                if (module == nullptr) {
                    continue;
                }
                pass.runModule(module, direction);
                if (!host.destination().samePixels(expected)) {
                    std::fprintf(stderr, "WRONG: %s\n",
                                 caseName(kind, layout, direction, lineOffset).c_str());
                    allRight = false;
                }
            }
        }
        // The walk mirrors nothing, so its destination must equal the source itself.
        tileWalkCopy(host.source().row(0), host.destinationRows(), source.rowBytes(), mainSide,
                     source.pixelBytes());
        if (!host.destination().samePixels(source)) {
            std::fprintf(stderr, "WRONG: %s\n", caseName("walk", layout, 0, lineOffset).c_str());
            allRight = false;
        }
    }
    return allRight;
}

// A copying host brings every tile into the cache itself, so its passes are timed warm, the
// best of a few, one layout's host at a time; the other module's, if any, in turn with them.
void timeCopyingHost(PluginEntryProc entry, PluginEntryProc against, const Layout& layout,
                     std::map<std::string, double>& best) {
    constexpr int repetitions = 3;
    TimedPass pass(entry, layout, mainSide, HostMode::copying, 0, true);
    for (int direction = 1; direction <= 3; ++direction) {
        // Infinity loses to the first real time in std::fmin. The three minima are kept
        // separately, so the module's best and the memcpy's best may come from different
        // repetitions.
        double module = INFINITY;
        double tileMemcpy = INFINITY;
        double againstModule = INFINITY;
        for (int i = 0; i < repetitions; ++i) {
            // The two modules take turns going first, so that neither always finds the other's
            // traces in the caches.
            bool againstFirst = against != nullptr && i % 2 == 1;
            if (againstFirst) {
                againstModule = std::fmin(againstModule, pass.runModule(against, direction).module);
            }
            PassSeconds seconds = pass.run(direction);
            module = std::fmin(module, seconds.module);
            tileMemcpy = std::fmin(tileMemcpy, seconds.tileMemcpy);
            if (against != nullptr && !againstFirst) {
                againstModule = std::fmin(againstModule, pass.runModule(against, direction).module);
            }
        }
        best[caseName("copymode", layout, direction, 0)] = module;
        best[caseName("tilememcpy", layout, direction, 0)] = tileMemcpy;
        if (against != nullptr) {
            best[caseName("copyagainst", layout, direction, 0)] = againstModule;
        }
        // Progress goes to stderr because stdout carries the medians that --merge later reads.
        std::fprintf(stderr, "%-40s %9.3f ms\n", caseName("copymode", layout, direction, 0).c_str(),
                     module * 1e3);
    }
}

// This process's ratios of each pass to the other module's, kept beside the medians so that the
// merged tables give the median of the processes' ratios and their spread.
void addRatiosToAgainst(std::map<std::string, double>& medians) {
    // Collected apart and inserted at the end, so the loop walks over times only. If
    // "start/rgb8/both/line0/cold" took 0.020 and its "against/" partner 0.025, then
    // "ratio/start/rgb8/both/line0/cold" becomes 0.8, and below 1 means this module was faster. A
    // time without a partner gets no ratio.
    std::map<std::string, double> ratios;
    for (const auto& [name, seconds] : medians) {
        for (const auto& [kind, againstKind] :
             {std::pair<std::string, std::string>{"start/", "against/"},
              {"copymode/", "copyagainst/"}}) {
            if (name.compare(0, kind.size(), kind) != 0) {
                continue;
            }
            std::string rest = name.substr(kind.size());
            auto against = medians.find(againstKind + rest);
            if (against != medians.end()) {
                ratios["ratio/" + kind + rest] = seconds / against->second;
            }
        }
    }
    medians.insert(ratios.begin(), ratios.end());
}

// A missing key is normal, for example for layouts left out by --only. NaN carries through the
// divisions, so callers can test the result once.
double valueOf(const std::map<std::string, double>& values, const std::string& key) {
    auto found = values.find(key);
    return found == values.end() ? std::nan("") : found->second;
}

void printZeroCopyTable(const Merged& merged, int lineOffset, const char* temperature,
                        bool withFlip) {
    auto timeOf = [&](const std::string& key) {
        return valueOf(merged.medians, key + "/" + temperature);
    };
    std::printf(
        "\nZero-copy Start pass, %dx%d, %dx%d tiles, rows %d past a 64-byte line, %s caches\n"
        "(medians of %d processes; spread: (slowest - fastest) / median of the processes' "
        "medians; walk: the straight copy along the same tile walk)\n",
        mainSide, mainSide, tileSide, tileSide, lineOffset, temperature, merged.processes);
    std::printf("%-8s %-11s %9s %7s %8s %7s %9s %7s %9s %7s", "layout", "direction", "start ms",
                "spread", "walk ms", "/ walk", "memcpy ms", "/ mcpy", "stream ms", "/ strm");
    if (withFlip) {
        std::printf(" %7s", "/ flip");
    }
    std::printf("\n");
    for (const Layout& layout : layouts) {
        // The straight copies have no direction, so the same three times stand beside all three
        // rows of a layout.
        double walk = timeOf(caseName("walk", layout, 0, lineOffset));
        double copy = timeOf(caseName("memcpy", layout, 0, lineOffset));
        double stream = timeOf(caseName("stream", layout, 0, lineOffset));
        for (int direction = 1; direction <= 3; ++direction) {
            std::string start = caseName("start", layout, direction, lineOffset);
            double pass = timeOf(start);
            // Only a missing pass drops the row. A missing reference shows as NaN in its own
            // columns.
            if (std::isnan(pass)) {
                continue;
            }
            double spread = valueOf(merged.spreads, start + "/" + temperature);
            std::printf("%-8s %-11s %9.2f %6.0f%% %8.2f %7.3f %9.2f %7.3f %9.2f %7.3f", layout.name,
                        directionNames[direction], pass * 1e3, spread * 100, walk * 1e3,
                        pass / walk, copy * 1e3, pass / copy, stream * 1e3, pass / stream);
            if (withFlip) {
                double flip = timeOf(caseName("flip", layout, direction, lineOffset));
                std::printf(" %7.3f", pass / flip);
            }
            std::printf("\n");
        }
    }
}

// "0.97 (4%)": the median of the processes' ratios, and their spread.
void printRatio(const Merged& merged, const std::string& key) {
    double ratio = valueOf(merged.medians, key);
    double spread = valueOf(merged.spreads, key);
    // Comes to 14 characters after the leading space, as wide as the %14s headings in
    // printAgainstTable. A spread of 100% or more still fits, up to three digits.
    std::printf(" %7.3f (%3.0f%%)", ratio, spread * 100);
}

void printAgainstTable(const Merged& merged) {
    std::printf(
        "\nThis module's time / the other module's (--against), timed in the same rounds on the "
        "same images: the median of %d processes' ratios (their spread)\n",
        merged.processes);
    std::printf("%-8s %-11s", "layout", "direction");
    // The rows below loop over temperature and offset in this same order, which is all that ties a
    // value to its heading.
    for (const char* temperature : {"cold", "warm"}) {
        for (int lineOffset : lineOffsets) {
            std::string heading = std::string(temperature) + " line+" + std::to_string(lineOffset);
            std::printf(" %14s", heading.c_str());
        }
    }
    std::printf(" %14s\n", "copying host");
    for (const Layout& layout : layouts) {
        for (int direction = 1; direction <= 3; ++direction) {
            std::string copying = "ratio/" + caseName("copymode", layout, direction, 0);
            // The copying host's ratio decides whether a row is printed, since its key exists for
            // each layout timed against another module.
            if (std::isnan(valueOf(merged.medians, copying))) {
                continue;
            }
            std::printf("%-8s %-11s", layout.name, directionNames[direction]);
            for (const char* temperature : {"cold", "warm"}) {
                for (int lineOffset : lineOffsets) {
                    printRatio(merged, "ratio/" + caseName("start", layout, direction, lineOffset) +
                                           "/" + temperature);
                }
            }
            printRatio(merged, copying);
            std::printf("\n");
        }
    }
}

void printCopyModeTable(const Merged& merged) {
    std::printf(
        "\nCopying host, %dx%d: the module's share of the pass against memcpy of the same "
        "tile bytes at the same moment (warm; best of 3, median of the processes)\n",
        mainSide, mainSide);
    std::printf("%-8s %-11s %10s %14s %9s\n", "layout", "direction", "module ms", "tile memcpy ms",
                "/ memcpy");
    for (const Layout& layout : layouts) {
        for (int direction = 1; direction <= 3; ++direction) {
            double module = valueOf(merged.medians, caseName("copymode", layout, direction, 0));
            if (std::isnan(module)) {
                continue;
            }
            double tileCopy = valueOf(merged.medians, caseName("tilememcpy", layout, direction, 0));
            std::printf("%-8s %-11s %10.2f %14.2f %9.3f\n", layout.name, directionNames[direction],
                        module * 1e3, tileCopy * 1e3, module / tileCopy);
        }
    }
}

}  // namespace

int benchmarkMain(int argc, char** argv, PluginEntryProc entry, const ExtraCases& extras,
                  bool withFlip, const ModuleLoader& loadModule) {
    int rounds = 11;
    std::string only;
    PluginEntryProc against = nullptr;
    std::vector<std::string> mergeFiles;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // An option given last, without its value, fails the `i + 1 < argc` test and ends up at
        // the usage text.
        if (argument == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (argument == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if ((argument == "--against" || argument == "--module") && i + 1 < argc) {
            PluginEntryProc loaded = loadModule(argv[++i]);
            if (loaded == nullptr) {
                std::fprintf(stderr, "cannot load the module %s\n", argv[i]);
                return 2;
            }
            if (argument == "--against") {
                against = loaded;
            } else {
                entry = loaded;
            }
        } else if (argument == "--merge" && i + 1 < argc) {
            // Takes everything that follows as file names, so --merge has to come after any other
            // option.
            mergeFiles.assign(argv + i + 1, argv + argc);
            break;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--rounds N] [--only TEXT] [--module MODULE] [--against "
                         "MODULE] | --merge FILE...\n",
                         argv[0]);
            return 2;
        }
    }
    std::string machine = describeMachine();
    if (!mergeFiles.empty()) {
        Merged merged = mergeMedians(mergeFiles);
        std::printf("Machine: %s\n", machine.c_str());
        for (const char* temperature : {"cold", "warm"}) {
            for (int lineOffset : lineOffsets) {
                printZeroCopyTable(merged, lineOffset, temperature, withFlip);
            }
        }
        printCopyModeTable(merged);
        auto firstRatio = merged.medians.lower_bound("ratio/");
        // lower_bound gives the first key not below "ratio/", which without any ratios may be a
        // later one such as "start/...". The prefix test tells the two apart.
        if (firstRatio != merged.medians.end() && firstRatio->first.rfind("ratio/", 0) == 0) {
            printAgainstTable(merged);
        }
        return 0;
    }
    // Pointers into the file-level layouts array, which outlives them.
    std::vector<const Layout*> chosen;
    for (const Layout& layout : layouts) {
        if (std::string(layout.name).find(only) != std::string::npos) {
            chosen.push_back(&layout);
        }
    }
    std::fprintf(stderr, "Machine: %s\n", machine.c_str());
    std::map<std::string, double> medians;
    bool allRight = true;
    for (const Layout* layout : chosen) {
        // One layout's images at a time: the largest, two of 128 MB, and the 32-bit module's
        // process has 4 GB.
        auto pass = std::make_shared<TimedPass>(entry, *layout, mainSide, HostMode::zeroCopy,
                                                largestLineOffset);
        // The cases are a temporary that ends with this statement, so afterwards `pass` alone owns
        // the host, and the images are freed at the end of the iteration, before the next layout's
        // are made. The seed is drawn anew, so each process mixes its cases in its own order.
        std::map<std::string, double> times =
            runRounds(zeroCopyCases(pass, *layout, against, extras), rounds,
                      static_cast<unsigned>(std::random_device{}()));
        medians.insert(times.begin(), times.end());
        // checkResults stands on the left of && so that it still runs for later layouts once one
        // has failed.
        allRight = checkResults(*pass, *layout, entry, against) && allRight;
    }
    if (allRight) {
        std::fprintf(stderr, "Every pass and the tile walk's copy checked byte for byte.\n");
    }
    for (const Layout* layout : chosen) {
        timeCopyingHost(entry, against, *layout, medians);
    }
    // Needs the zero-copy and the copying times together, so it follows both loops and comes
    // before the printout.
    addRatiosToAgainst(medians);
    printMedians(medians);
    // The medians are printed even when a check failed, and the exit code tells the cases apart: 0
    // for correct pixels, 1 for wrong ones, 2 for arguments or a module that could not be used.
    return allRight ? 0 : 1;
}

}  // namespace bench
