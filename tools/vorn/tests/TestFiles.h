// Scratch files for the vorn command's tests: a fresh directory per test, removed after it,
// and small writers that make input files without going through the command's own code.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "hostemu/Image.h"

class ScratchDirectory : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const { return directory + "/" + name; }
    // The names in the directory, sorted.
    std::vector<std::string> entries() const;

    std::string directory;
};

// A random image of the given layout from a fixed seed.
hostemu::Image randomImage(int32_t width, int32_t height, int32_t planes, int32_t bytesPerSample,
                           uint32_t seed);

// Independent encoders: netpbm bytes by hand, TIFF through plain libtiff calls.
void writePnmByHand(const std::string& path, const hostemu::Image& image);
hostemu::Image readPnmByHand(const std::string& path);
void writeTiffDirectly(const std::string& path, const hostemu::Image& image, uint16_t photometric,
                       uint16_t sampleFormat = 1);

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
