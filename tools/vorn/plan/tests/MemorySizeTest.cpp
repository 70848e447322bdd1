// Amounts of memory as vorn reads and prints them: sizes in powers of 1024, what is refused,
// and the plain words of a size.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "plan/MemorySize.h"

namespace {

TEST(MemorySizeTest, SizesAreReadAndWrittenInPowersOf1024) {
    const struct {
        const char* text;
        uint64_t bytes;  // 0: refused
    } cases[] = {
        {"123", 123},
        {"64K", 64 << 10},
        {"500M", 500ull << 20},
        {"2G", 2ull << 30},
        {"2GiB", 2ull << 30},
        {"3GB", 3ull << 30},
        {"1T", 1ull << 40},
        {"", 0},
        {"M", 0},
        {"1.5G", 0},
        {"-1G", 0},
        {"12Q", 0},
        {"99999999999999999T", 0},
    };
    for (const auto& c : cases) {
        std::optional<uint64_t> parsed = parseMemorySize(c.text);
        EXPECT_EQ(parsed.value_or(0), c.bytes) << c.text;
    }
    EXPECT_EQ(describeMemory(300), "300 bytes");
    EXPECT_EQ(describeMemory(60000), "59 KiB");
    EXPECT_EQ(describeMemory(uint64_t(1) << 30), "1.0 GiB");
    EXPECT_EQ(describeMemory(uint64_t(17179344900)), "16 GiB");
    EXPECT_GT(availableMemory(), uint64_t(1) << 20);
}

}  // namespace
