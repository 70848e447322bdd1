// What the row kernels share: the instruction sets they may use, how a row's bytes reach the
// output, and the rows of one tile as every kernel walks them. Streaming stores write whole
// aligned 64-byte lines straight to memory without reading them first, and are weakly ordered:
// a kernel that made them fences once, after the tile's last row, before it returns.
#pragma once

#include <cstddef>
#include <cstdint>

// The instruction sets a row kernel may use, each including the ones before it.
enum class RowInstructions { scalar, sse2, ssse3, avx2 };

// The most this processor offers, and no more than the limit below.
RowInstructions availableRowInstructions();

// Caps what availableRowInstructions reports, so that the paths of older processors run on
// this one too (the tests and the fuzzer); RowInstructions::avx2 lifts the cap.
void limitRowInstructions(RowInstructions most);

// Plain stores go through the caches, where a host that reads the tile back at once finds it;
// streaming stores spare the memory the read of every output line before it is written.
enum class RowStores { plain, streaming };

constexpr size_t cacheLineBytes = 64;

// The part of a destination row that streaming stores may write, as byte offsets into the
// row: the whole aligned lines inside it. The ragged ends around them take plain stores, so
// no byte is written both ways. Empty (begin == end) when the row holds no whole line.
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
};

inline const uint8_t* sourceRow(const TileRows& tile, size_t row) {
    return tile.source + static_cast<ptrdiff_t>(row) * tile.sourceStride;
}

inline uint8_t* destinationRow(const TileRows& tile, size_t row) {
    return tile.destination + static_cast<ptrdiff_t>(row) * tile.destinationStride;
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

VORN_PREFETCH_INLINE void prefetchSource(const uint8_t* row, uintptr_t offset, size_t at) {
    __builtin_prefetch(
        reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(row) + offset + at), 0);
}

// The lines at both ends of the source row fetched ahead, which the 64-byte steps of the
// destination row may not meet: the source's lines need not lie as the destination's do.
VORN_PREFETCH_INLINE void prefetchRowEnds(const uint8_t* source, uintptr_t ahead, size_t rowBytes) {
    prefetchSource(source, ahead, 0);
    prefetchSource(source, ahead, rowBytes - 1);
}

// Where output rows are not whole lines, a streamed row's ragged ends take plain stores, and
// the line each end lies in must be read before it is written: at the left of the tile it is
// shared with the row of the tile before. Fetching those lines a few rows ahead keeps the
// reads off the critical path; with them, unaligned rows stream nearly as fast as aligned ones.
constexpr size_t raggedEndsAhead = 4;

VORN_PREFETCH_INLINE void prefetchRaggedEnds(const TileRows& tile, size_t row) {
    if (row + raggedEndsAhead >= tile.rows) {
        return;
    }
    const uint8_t* ahead = destinationRow(tile, row + raggedEndsAhead);
    StreamedLines lines = streamedLines(ahead, tile.rowBytes);
    if (lines.begin != 0 || lines.end == 0) {
        __builtin_prefetch(ahead, 1);
    }
    if (lines.end != tile.rowBytes) {
        __builtin_prefetch(ahead + tile.rowBytes - 1, 1);
    }
}

// One row of a tile as a kernel starts it: where it is read and written, the offset of what
// is fetched ahead while it is copied (prefetchOffset), and the bytes its loop writes in 64-byte
// steps: with streaming stores the row's whole lines, whose ragged ends a few rows on are
// fetched now, with plain ones as many steps as fit from its start.
struct RowInWork {
    const uint8_t* source;
    uint8_t* destination;
    uintptr_t ahead;
    StreamedLines steps;
};

VORN_PREFETCH_INLINE RowInWork startRow(const TileRows& tile, size_t row, RowStores stores) {
    uint8_t* destination = destinationRow(tile, row);
    StreamedLines steps = {0, tile.rowBytes / cacheLineBytes * cacheLineBytes};
    if (stores == RowStores::streaming) {
        steps = streamedLines(destination, tile.rowBytes);
        prefetchRaggedEnds(tile, row);
    }
    return {sourceRow(tile, row), destination, prefetchOffset(tile, row), steps};
}
