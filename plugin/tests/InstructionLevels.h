// The instruction sets the kernel tests run each path on: every one this processor has, the
// module capped at each in turn, so that the paths of older processors run here too.
#pragma once

#include <vector>

#include "plugin/RowStores.h"

inline const char* nameOf(RowInstructions instructions) {
    switch (instructions) {
        case RowInstructions::scalar:
            return "scalar";
        case RowInstructions::sse2:
            return "SSE2";
        case RowInstructions::ssse3:
            return "SSSE3";
        case RowInstructions::avx2:
            return "AVX2";
        case RowInstructions::avx512:
            return "AVX-512";
    }
    return "?";
}

inline constexpr RowInstructions everyRowInstructions[] = {
    RowInstructions::scalar, RowInstructions::sse2, RowInstructions::ssse3, RowInstructions::avx2,
    RowInstructions::avx512};

// From scalar up to the most this processor offers.
inline std::vector<RowInstructions> levelsHere() {
    std::vector<RowInstructions> levels;
    for (RowInstructions level : everyRowInstructions) {
        if (level <= availableRowInstructions()) {
            levels.push_back(level);
        }
    }
    return levels;
}

// Caps the module at one level while it lives.
class InstructionCap {
public:
    explicit InstructionCap(RowInstructions most) { limitRowInstructions(most); }
    ~InstructionCap() { limitRowInstructions(RowInstructions::avx512); }
    InstructionCap(const InstructionCap&) = delete;
    InstructionCap& operator=(const InstructionCap&) = delete;
};
