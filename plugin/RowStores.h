// What the row kernels share: the instruction sets they may use, and how a row's bytes reach
// the output. Streaming stores write whole aligned 64-byte lines straight to memory without
// reading them first, and are weakly ordered: a tile written with them is fenced once before
// it goes back to the host.
#pragma once

#include <cstddef>
#include <cstdint>

// The instruction sets a row kernel may use, each including the ones before it.
enum class RowInstructions { scalar, sse2, ssse3, avx2 };

// The most this processor offers.
RowInstructions availableRowInstructions();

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

// Orders this thread's streaming stores before everything it does next, so that the host sees
// the whole tile once the kernel returns.
void fenceStreamingStores();
