// Amounts of memory as vorn reads, checks and prints them: the default limit (what this
// machine can give the process now), sizes such as "512M" or "2G", and sizes in plain words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The memory available when vorn starts: the kernel's MemAvailable, or the process's cgroup
// or address-space allowance where that is smaller.
uint64_t availableMemory();

// The memory the process holds now: its resident pages.
uint64_t residentMemory();

// The address space the process has mapped now: its libraries, stacks and heap.
uint64_t addressSpaceUsed();

// A whole number of bytes with an optional K, M, G or T (powers of 1024), e.g. "1500M".
std::optional<uint64_t> parseMemorySize(const std::string& text);

// "8.0 GiB", "512 MiB", "64 KiB", "300 bytes".
std::string describeMemory(uint64_t bytes);
