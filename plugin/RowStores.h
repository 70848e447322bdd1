// What the row kernels share: the instruction sets they may use, how a row's bytes reach the
// output, and the rows of one tile as every kernel walks them. Streaming stores write whole
// aligned 64-byte lines (and where split lines stream, aligned 16-byte pieces of a row's end
// lines) straight to memory without reading them first, and are weakly ordered: a kernel that
// made them fences once, after the tile's last row, before it returns.
#pragma once

#include <cstddef>
#include <cstdint>

// The instruction sets a row kernel may use, each including the ones before it; avx512 is
// AVX-512 with its byte permutes (BW and VBMI), which take any 64 bytes from any 128.
enum class RowInstructions { scalar, sse2, ssse3, avx2, avx512 };

// The most this processor offers, and no more than the limit below.
RowInstructions availableRowInstructions();

// Caps what availableRowInstructions reports, so that the paths of older processors run on
// this one too (the tests and the fuzzer); RowInstructions::avx512 lifts the cap.
void limitRowInstructions(RowInstructions most);

// Plain stores go through the caches, where a host that reads the tile back at once finds it;
// streaming stores spare the memory the read of every output line before it is written.
enum class RowStores { plain, streaming };

constexpr size_t cacheLineBytes = 64;

// The part of a destination row that streaming stores write in 64-byte steps, as byte offsets
// into the row: the whole aligned lines inside it. The ragged ends around them take plain
// stores, or partly streamed pieces (streamedPieces), and no byte is written twice. Empty
// (begin == end) when the row holds no whole line.
struct StreamedLines {
    size_t begin;
    size_t end;
};

inline StreamedLines streamedLines(const uint8_t* destination, size_t bytes) {
    size_t misalignment = reinterpret_cast<uintptr_t>(destination) % cacheLineBytes;
    size_t head = misalignment ? cacheLineBytes - misalignment : 0;
    if (bytes < head + cacheLineBytes) {
        return {0, 0};
    }
    return {head, head + (bytes - head) / cacheLineBytes * cacheLineBytes};
}

// How a streamed row writes the lines it shares with the rows of neighbouring tiles, at its
// two ends, where the row does not start or end on a 64-byte line. Plainly: the line is read
// first (fetched a few rows ahead, prefetchSplitLines) and written back later. Streamed: the
// row's own aligned 16-byte pieces of it go straight to memory as a part of a line, and only
// the bytes around them, if any, are written plainly; the neighbour's part is never written.
enum class SplitLines { plain, streamed };

constexpr size_t pieceBytes = 16;

// How a tile's split lines are written, by the size of its pixels and whether they are
// reversed. With rows 32 bytes past a line, streamed pieces measured faster for 4- and 8-byte
// pixels and for straight gray8 rows (by a seventh); slower for 3-byte pixels and, in the
// Windows modules, for reversed gray8 rows; and for 2- and 6-byte pixels within the noise on
// one machine and slower on another (Zen 5).
SplitLines splitLinesFor(size_t pixelBytes, bool reversesPixels);

// The bytes of a row that streaming stores may write when split lines stream: its whole lines
// and around them the aligned 16-byte pieces inside the row. Equal to the whole lines when
// split lines are plain, or when the row holds no whole line.
inline StreamedLines streamedPieces(const uint8_t* destination, size_t bytes, StreamedLines lines,
                                    SplitLines split) {
    if (split == SplitLines::plain || lines.begin == lines.end) {
        return lines;
    }
    size_t misalignment = reinterpret_cast<uintptr_t>(destination) % pieceBytes;
    size_t begin = misalignment ? pieceBytes - misalignment : 0;
    return {begin, lines.end + (bytes - lines.end) / pieceBytes * pieceBytes};
}

// The source is fetched into the first-level cache, or only as far as the second, which holds
// many more rows ahead and leaves the first to the lines being copied.
enum class PrefetchLevel { first, second };

// Reversed rows of pixels wider than a byte that are fetched rows ahead go into the second
// level, where their reads from the highest line down measured 4 to 15 % faster with 2- to
// 6-byte pixels (within the noise with 8-byte ones). Reversed gray8 rows and straight copies go
// into the first: there the second measured no faster natively, and reversed gray8 rows 8 to
// 22 % slower in the Windows modules. So does a compact input, a copying host's own buffer,
// which is fetched nothing ahead: its rows, just written by the host, are in the second level
// already, and fetching each line into the first just before it is read made reversed rows of
// 2- to 8-byte pixels 5 to 15 % faster there than a fetch into the second, which does nothing.
PrefetchLevel prefetchLevelFor(bool reversesPixels, size_t pixelBytes, size_t rowsAhead);

// What is fetched ahead of the copy: while a row is copied, each of its lines is fetched again
// rowsAhead rows further on in the walk, at the same offset in that row, so a reversed row is
// fetched from its highest line down as it is read. Past the tile's last row the walk goes on
// into the next tile's rows where the host is expected to put them. Addresses are integers:
// the next tile is memory the module has not been given, and only a prefetch ever reaches it.
struct SourcePrefetch {
    size_t rowsAhead;       // 0: nothing is fetched ahead
    uintptr_t nextFirst;    // the next tile's first row read
    uintptr_t nextAdvance;  // from one of its rows to the next, wrapping when rows go upwards
    size_t nextRows;        // 0: the next tile is not foreseen
    PrefetchLevel level;
};

// The rows of one tile: `rows` rows of rowBytes bytes, read from source on, each sourceStride
// bytes after the one before, and written from destination on, destinationStride apart.
struct TileRows {
    const uint8_t* source;
    ptrdiff_t sourceStride;
    uint8_t* destination;
    ptrdiff_t destinationStride;
    size_t rows;
    size_t rowBytes;
    size_t pixelBytes;  // a reversed row's pixels move whole
    SourcePrefetch prefetch;
    SplitLines splitLines;  // with streaming stores
};

inline const uint8_t* sourceRow(const TileRows& tile, size_t row) {
    return tile.source + static_cast<ptrdiff_t>(row) * tile.sourceStride;
}

inline uint8_t* destinationRow(const TileRows& tile, size_t row) {
    return tile.destination + static_cast<ptrdiff_t>(row) * tile.destinationStride;
}

// How far ahead of the row being copied the source is fetched, in whole rows: tiles of a large
// image are short rows far apart, which the processor cannot foresee on its own. Of 1 to 12 KB,
// 3 KB measured best; without the prefetch gray8 tiles took 1.7 times as long.
constexpr size_t prefetchBytes = 3072;
constexpr size_t mostRowsAhead = 64;

inline size_t sourceRowsAhead(size_t rowBytes) {
    size_t rows = (prefetchBytes + rowBytes - 1) / rowBytes;
    return rows < mostRowsAhead ? rows : mostRowsAhead;
}

// From row `row` of the source to the row fetched while it is copied; 0, the row itself, which
// is being read anyway, when the walk has nothing more ahead.
inline uintptr_t prefetchOffset(const TileRows& tile, size_t row) {
    const SourcePrefetch& prefetch = tile.prefetch;
    size_t ahead = row + prefetch.rowsAhead;
    if (prefetch.rowsAhead == 0) {
        return 0;
    }
    if (ahead < tile.rows) {
        return static_cast<uintptr_t>(prefetch.rowsAhead) *
               static_cast<uintptr_t>(tile.sourceStride);
    }
    if (ahead - tile.rows < prefetch.nextRows) {
        return prefetch.nextFirst + (ahead - tile.rows) * prefetch.nextAdvance -
               reinterpret_cast<uintptr_t>(sourceRow(tile, row));
    }
    return 0;
}

// A function that does nothing but prefetch looks free of effects to GCC, which then drops
// every call to it; the prefetch helpers are therefore always inlined into the kernels.
#define VORN_PREFETCH_INLINE __attribute__((always_inline)) inline

// The level is a constant of each kernel, chosen once per tile (byPrefetchLevel): the hint
// must be a constant, and a test of the tile's level at every line, though always taken the
// same way, made the 32-bit module's copying host 8 to 10 % slower for gray8.
template <PrefetchLevel Level>
VORN_PREFETCH_INLINE void prefetchSource(const uint8_t* row, uintptr_t offset, size_t at) {
    const void* line =
        reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(row) + offset + at);
    __builtin_prefetch(line, 0, Level == PrefetchLevel::second ? 2 : 3);
}

// The lines at both ends of the source row fetched ahead, which the 64-byte steps of the
// destination row may not meet: the source's lines need not lie as the destination's do.
template <PrefetchLevel Level>
VORN_PREFETCH_INLINE void prefetchRowEnds(const uint8_t* source, uintptr_t ahead, size_t rowBytes) {
    prefetchSource<Level>(source, ahead, 0);
    prefetchSource<Level>(source, ahead, rowBytes - 1);
}

typedef void (*TileKernel)(const TileRows& tile);

// A kernel made for each prefetch level, the one for the tile's level called.
template <TileKernel First, TileKernel Second>
void byPrefetchLevel(const TileRows& tile) {
    if (tile.prefetch.level == PrefetchLevel::second) {
        Second(tile);
    } else {
        First(tile);
    }
}

// Where output rows are not whole lines and their split lines take plain stores, the line each
// end lies in must be read before it is written: at the left of the tile it is shared with the
// row of the tile before. Fetching those lines a few rows ahead keeps the reads off the critical
// path. Ends whose bytes all stream need no fetch.
constexpr size_t splitLinesAhead = 4;

VORN_PREFETCH_INLINE void prefetchSplitLines(const TileRows& tile, size_t row) {
    if (row + splitLinesAhead >= tile.rows) {
        return;
    }
    const uint8_t* ahead = destinationRow(tile, row + splitLinesAhead);
    StreamedLines lines = streamedLines(ahead, tile.rowBytes);
    StreamedLines pieces = streamedPieces(ahead, tile.rowBytes, lines, tile.splitLines);
    if (pieces.begin != 0 || lines.end == 0) {
        __builtin_prefetch(ahead, 1);
    }
    if (pieces.end != tile.rowBytes) {
        __builtin_prefetch(ahead + tile.rowBytes - 1, 1);
    }
}

// One row of a tile as a kernel starts it: where it is read and written, the offset of what
// is fetched ahead while it is copied (prefetchOffset), the bytes its loop writes in 64-byte
// steps, and around them the bytes that take streamed 16-byte pieces. With streaming stores the
// steps are the row's whole lines, and the split lines of a few rows on are fetched now where
// they take plain stores; with plain stores the steps are as many as fit from the row's start,
// and no pieces stream.
struct RowInWork {
    const uint8_t* source;
    uint8_t* destination;
    uintptr_t ahead;
    StreamedLines steps;
    StreamedLines pieces;
};

VORN_PREFETCH_INLINE RowInWork startRow(const TileRows& tile, size_t row, RowStores stores) {
    uint8_t* destination = destinationRow(tile, row);
    StreamedLines steps = {0, tile.rowBytes / cacheLineBytes * cacheLineBytes};
    StreamedLines pieces = steps;
    if (stores == RowStores::streaming) {
        steps = streamedLines(destination, tile.rowBytes);
        // A row of whole lines has no split lines, nor has any row of its tile when the stride
        // keeps them on lines: the common case costs two tests a row.
        bool wholeLines = steps.begin == 0 && steps.end == tile.rowBytes;
        pieces =
            wholeLines ? steps : streamedPieces(destination, tile.rowBytes, steps, tile.splitLines);
        if (!wholeLines || tile.destinationStride % ptrdiff_t{cacheLineBytes} != 0) {
            prefetchSplitLines(tile, row);
        }
    }
    return {sourceRow(tile, row), destination, prefetchOffset(tile, row), steps, pieces};
}
