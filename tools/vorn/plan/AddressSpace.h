// Under an address-space limit (ulimit -v) the address space runs out before the memory does:
// the libraries mapped (some 150 MiB), every thread's stack (8 MiB by default, touched or not)
// and each malloc arena beyond the first (64 MiB) reserve it untouched. So that the estimate
// holds for the address space too, the run keeps to one malloc arena and is given as many
// libvips threads as the room leaves, the stacks of all its threads counted; a run that does not
// fit with one thread is refused before decoding.
#pragma once

#include <cstdint>
#include <string>

// Under an address-space limit, whether the process now maps more than it did when it mapped
// startingBytes: what libvips keeps between runs (its pool's threads, each with its stack) would
// be counted against every later run, so a batch's worker that has grown so is replaced.
bool addressSpaceOutgrows(uint64_t startingBytes);

// Fits the run's threads into the address-space limit, if there is one. runBytes is what the
// run adds to the process (pictures, the reader's and writer's buffers); throws Failure, naming
// name, when the run does not fit.
void fitThreadsToAddressSpace(const std::string& name, uint64_t runBytes);
