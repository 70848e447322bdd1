// Backing a fresh image's pages ahead: every page of it is backed and its bytes stay zero; an
// image with row padding keeps its padding. Which pages are backed is read with mincore.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "run/PageBacking.h"

namespace {

struct Backing {
    size_t backed;  // pages the system has backed
    size_t pages;   // pages the image's bytes cover
};

Backing backingOf(const hostemu::Image& image) {
    size_t pageSize = size_t(sysconf(_SC_PAGESIZE));
    size_t bytes = size_t(image.rowBytes()) * size_t(image.height());
    std::vector<unsigned char> resident((bytes + pageSize - 1) / pageSize);
    EXPECT_EQ(mincore(const_cast<uint8_t*>(image.row(0)), bytes, resident.data()), 0);
    size_t backed = 0;
    for (unsigned char page : resident) {
        backed += page & 1;
    }
    return {backed, resident.size()};
}

bool allZero(const hostemu::Image& image) {
    std::vector<uint8_t> zeros(size_t(image.width()) * image.pixelBytes());
    for (int32_t y = 0; y < image.height(); ++y) {
        if (std::memcmp(image.row(y), zeros.data(), zeros.size()) != 0) {
            return false;
        }
    }
    return true;
}

TEST(PageBackingTest, EveryPageOfAFreshImageIsBackedAndStaysZero) {
    // 75 MB of 16-bit RGB, rows of an odd length so that pages and rows do not line up.
    hostemu::Image image(5001, 2500, 3, 2);
    Backing before = backingOf(image);
    ASSERT_LT(before.backed, before.pages / 100);

    backPagesAhead(image);

    Backing after = backingOf(image);
    EXPECT_EQ(after.backed, after.pages);
    EXPECT_TRUE(allZero(image));
}

TEST(PageBackingTest, AnImageWithRowPaddingIsLeftAsItIs) {
    hostemu::Image image(5000, 2500, 3, 2, 6);

    backPagesAhead(image);

    EXPECT_TRUE(image.paddingIntact());
    EXPECT_TRUE(allZero(image));
}

}  // namespace
