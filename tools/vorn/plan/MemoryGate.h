// The last step of a run's plan in a batch's worker: the run's memory need, settled from its
// header, goes to the batch, and the run waits there until the batch has room for it under the
// whole batch's limit, so that the sum of the files running holds. A run alone passes at once.
#pragma once

#include <cstdint>

using MemoryGate = void (*)(uint64_t need);

// The gate every run passes from now on; nullptr for none.
void setMemoryGate(MemoryGate gate);
// Waits at the gate, if there is one, until the run may use need bytes.
void passMemoryGate(uint64_t need);
