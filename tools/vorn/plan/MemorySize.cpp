/*
 * Reads memory figures from /proc, the cgroup files and getrlimit, and turns sizes into bytes and
 * back. Each of the three sources of the available amount answers the largest uint64_t when it
 * finds no limit, so the minimum over them ignores it. Nothing is cached: a later call can give
 * another figure.
 */
#include "plan/MemorySize.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>

namespace {

constexpr uint64_t unlimited = std::numeric_limits<uint64_t>::max();

// The "MemAvailable:" line of /proc/meminfo, in bytes.
uint64_t kernelAvailable() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kilobytes = 0;
    std::string unit;
    // A line without a unit, as HugePages_Total is, puts the reading out of step and ends the
    // loop; MemAvailable stands before it.
    while (meminfo >> key >> kilobytes >> unit) {
        if (key == "MemAvailable:") {
            return kilobytes * 1024;
        }
    }
    // For a /proc/meminfo without MemAvailable: the pages free now.
    long pages = sysconf(_SC_AVPHYS_PAGES);
    return pages > 0 ? uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE)) : unlimited;
}

// What the process's cgroup (version 2) still allows: memory.max less memory.current.
uint64_t cgroupAvailable() {
    std::ifstream membership("/proc/self/cgroup");
    std::string line;
    while (std::getline(membership, line)) {
        if (line.compare(0, 3, "0::") != 0) {
            continue;
        }
        // An entry "0::/user.slice" leads to /sys/fs/cgroup/user.slice.
        std::string folder = "/sys/fs/cgroup" + line.substr(3);
        std::ifstream maxFile(folder + "/memory.max");
        std::ifstream currentFile(folder + "/memory.current");
        uint64_t most = 0, current = 0;
        if (maxFile >> most && currentFile >> current) {  // "max" reads as no number
            return most > current ? most - current : 0;
        }
    }
    return unlimited;
}

// What the address-space limit (ulimit -v) leaves for the run.
uint64_t addressSpaceAllowed() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return unlimited;
    }
    uint64_t used = addressSpaceUsed();
    // Compared first, since the unsigned difference would wrap to a huge allowance.
    return uint64_t(limit.rlim_cur) > used ? uint64_t(limit.rlim_cur) - used : 0;
}

}  // namespace

uint64_t addressSpaceUsed() {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    // The first field counts mapped pages; pages stays 0 if it cannot be read.
    statm >> pages;
    return pages * uint64_t(sysconf(_SC_PAGESIZE));
}

uint64_t residentMemory() {
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * uint64_t(sysconf(_SC_PAGESIZE));
}

uint64_t availableMemory() {
    return std::min({kernelAvailable(), cgroupAvailable(), addressSpaceAllowed()});
}

std::optional<uint64_t> parseMemorySize(const std::string& text) {
    size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    // Fifteen digits at most keep stoull from overflowing and throwing.
    if (digits == 0 || digits > 15) {
        return std::nullopt;
    }
    uint64_t number = std::stoull(text.substr(0, digits));
    std::string unit = text.substr(digits);
    const char* units[] = {"", "K", "M", "G", "T"};
    for (int power = 0; power < 5; ++power) {
        if (unit == units[power] || (power > 0 && (unit == std::string(units[power]) + "iB" ||
                                                   unit == std::string(units[power]) + "B"))) {
            uint64_t size = number << (10 * power);
            // Shifting back shows lost bits: 16777216T is 2^64, becomes 0 and is refused.
            if ((size >> (10 * power)) != number) {
                return std::nullopt;
            }
            return size;
        }
    }
    return std::nullopt;
}

std::string describeMemory(uint64_t bytes) {
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) {
        return std::to_string(bytes) + " bytes";
    }
    double amount = double(bytes) / 1024;
    int unit = 0;
    while (amount >= 1024 && unit < 3) {
        amount /= 1024;
        ++unit;
    }
    char text[32];
    // 60000 bytes are 58.6 KiB, printed as "59 KiB"; an amount below 10 keeps one decimal.
    std::snprintf(text, sizeof text, amount < 10 ? "%.1f %s" : "%.0f %s", amount, units[unit]);
    return text;
}
