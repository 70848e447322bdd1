// Intel processors list their caches in CPUID leaf 4, AMD ones in leaf 0x8000001D, in the same
// form; a cache shared by several cores is given whole, once.
#include "MachineDescription.h"

#include <cpuid.h>

#include <cstdint>
#include <cstring>

namespace bench {
namespace {

struct Registers {
    unsigned eax, ebx, ecx, edx;
};

Registers cpuid(unsigned leaf, unsigned subleaf = 0) {
    Registers r{0, 0, 0, 0};
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

std::string processorModel() {
    if (__get_cpuid_max(0x80000000, nullptr) < 0x80000004) {
        return "unknown processor";
    }
    char brand[49] = {};
    for (unsigned part = 0; part < 3; ++part) {
        Registers r = cpuid(0x80000002 + part);
        std::memcpy(brand + part * 16, &r, 16);
    }
    std::string model(brand);
    size_t first = model.find_first_not_of(' ');
    return first == std::string::npos ? "unknown processor" : model.substr(first);
}

std::string vectorInstructions() {
    if (__get_cpuid_max(0, nullptr) < 7) {
        return "no AVX2";
    }
    Registers features = cpuid(7);
    bool avx2 = features.ebx & (1u << 5);
    bool avx512 = features.ebx & (1u << 16);
    return std::string(avx2 ? "AVX2" : "no AVX2") + (avx512 ? ", AVX-512" : ", no AVX-512");
}

std::string sizeText(uint64_t bytes) {
    if (bytes >= (uint64_t(4) << 20) && bytes % (uint64_t(1) << 20) == 0) {
        return std::to_string(bytes >> 20) + " MB";
    }
    return std::to_string(bytes >> 10) + " KB";
}

// The data and unified caches, level by level, from the leaf that lists them.
std::string dataCaches() {
    Registers vendor = cpuid(0);
    bool amd = vendor.ebx == 0x68747541;  // "Auth" of "AuthenticAMD"
    unsigned leaf = amd ? 0x8000001D : 4;
    unsigned highest = amd ? __get_cpuid_max(0x80000000, nullptr) : __get_cpuid_max(0, nullptr);
    if (highest < leaf) {
        return "caches not listed";
    }
    std::string text;
    for (unsigned index = 0; index < 16; ++index) {
        Registers r = cpuid(leaf, index);
        unsigned type = r.eax & 0x1F;  // 0: no more caches, 1 data, 2 instructions, 3 unified
        if (type == 0) {
            break;
        }
        if (type == 2) {
            continue;
        }
        unsigned level = (r.eax >> 5) & 0x7;
        uint64_t ways = ((r.ebx >> 22) & 0x3FF) + 1;
        uint64_t partitions = ((r.ebx >> 12) & 0x3FF) + 1;
        uint64_t lineBytes = (r.ebx & 0xFFF) + 1;
        uint64_t sets = uint64_t(r.ecx) + 1;
        text += std::string(text.empty() ? "" : ", ") + "L" + std::to_string(level) +
                (type == 1 ? "d " : " ") + sizeText(ways * partitions * lineBytes * sets);
    }
    return text.empty() ? "caches not listed" : text;
}

}  // namespace

std::string describeMachine() {
    return processorModel() + "; " + vectorInstructions() + "; " + dataCaches();
}

}  // namespace bench
