/*
 * Keeps one gate function for the process, null until set, for passing needs on.
 */
#include "plan/MemoryGate.h"

namespace {

MemoryGate currentGate = nullptr;

}  // namespace

void setMemoryGate(MemoryGate gate) { currentGate = gate; }

void passMemoryGate(uint64_t need) {
    if (currentGate != nullptr) {
        currentGate(need);
    }
}
