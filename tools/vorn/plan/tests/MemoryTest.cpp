// Memory: a file whose header declares more pixels than it holds is refused cheaply, an image
// whose whole run needs more than the limit is refused before it is decoded, and running out of
// memory in any phase ends the run with exit 5 and nothing left behind.
#include <zlib.h>

#include <string>
#include <vector>

#include "testing/RunningCommand.h"
#include "testing/TestFiles.h"

namespace {

std::string bigEndian32(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string pngChunk(const std::string& type, const std::string& data) {
    std::string typed = type + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
    return bigEndian32(uint32_t(data.size())) + typed + bigEndian32(uint32_t(crc));
}

// 68 bytes that declare a 32767x32767 16-bit RGBA image (8 GiB of pixels) and hold one row's
// start: a signature, a header, a short compressed block and the end marker.
std::string lyingPng() {
    std::string header = bigEndian32(32767) + bigEndian32(32767) + std::string("\x10\x06\0\0\0", 5);
    std::string zeros(8, '\0');
    uLongf size = compressBound(uLong(zeros.size()));
    std::string compressed(size, '\0');
    compress(reinterpret_cast<Bytef*>(compressed.data()), &size,
             reinterpret_cast<const Bytef*>(zeros.data()), uLong(zeros.size()));
    compressed.resize(size);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", compressed) + pngChunk("IEND", "");
}

bool hasStartAndEnd(const std::string& text, const std::string& start, const std::string& end) {
    return text.size() >= start.size() + end.size() && text.compare(0, start.size(), start) == 0 &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class MemoryTest : public ScratchDirectory {
protected:
    void SetUp() override {
        ScratchDirectory::SetUp();
        tool("convert -seed 4 -size 100x100 xc: +noise Random -depth 8 png24:in.png");
        writeFile(path("out.png"), "an earlier result");
        writeFile(path("liar.png"), lyingPng());
    }
};

// Well above what the sanitizers themselves take, far below the 16 GiB a real image needs.
constexpr long cheapKilobytes = 256 * 1024;

TEST_F(MemoryTest, AHeaderThatPromisesMoreThanTheFileHoldsCostsLittle) {
    ASSERT_EQ(readFile(path("liar.png")).size(), 68u);
    // The estimate's total includes what the process holds already, which varies.
    const struct {
        const char* limit;
        const char* messageStart;
        const char* messageEnd;
    } cases[] = {
        {"100G", "vorn: liar.png: cannot be read as PNG: the image data is damaged or cut short\n",
         ""},
        {"1G", "vorn: liar.png: not enough memory: needs about ",
         " (its 8.0 GiB of pixels twice, and 9.9 GiB to decode and encode them), "
         "more than the 1.0 GiB vorn may use; see --max-memory\n"},
    };
    for (const auto& c : cases) {
        RunningCommand run(directory, {"mirror", "--direction", "both", "--max-memory", c.limit,
                                       "liar.png", "out.png"});
        run.wait();
        EXPECT_EQ(run.exitCode(), 5) << c.limit;
        EXPECT_TRUE(hasStartAndEnd(run.remainingErrors(), c.messageStart, c.messageEnd))
            << run.remainingErrors();
        EXPECT_LT(run.peakKilobytes(), cheapKilobytes) << c.limit;
    }
    EXPECT_EQ(readFile(path("out.png")), "an earlier result");
}

TEST_F(MemoryTest, TheLimitCoversTheWholeRunAndCanBeRaised) {
    // 100x100 RGB: 29 KiB of pixels, the host's copy beside them, the reader's and writer's
    // buffers, and the process itself.
    Outcome refused = vorn("mirror --direction both --max-memory 50K in.png out.png");
    EXPECT_EQ(refused.exitCode, 5);
    EXPECT_TRUE(hasStartAndEnd(refused.err, "vorn: in.png: not enough memory: needs about ",
                               " MiB (its 29 KiB of pixels twice, and 16 MiB to decode "
                               "and encode them), more than the 50 KiB vorn may use; see "
                               "--max-memory\n"))
        << refused.err;
    EXPECT_EQ(readFile(path("out.png")), "an earlier result");
    Outcome allowed = vorn("mirror --direction both --max-memory 2G in.png out.png");
    EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
    tool("convert in.png -rotate 180 ref.miff");
    EXPECT_EQ(pixelDifference("out.png", "ref.miff"), "");
}

TEST_F(MemoryTest, RunningOutOfMemoryInAnyPhaseIsExitFive) {
    // vorn's own allocations, and GLib's failing in another thread, which GLib ends with abort.
    for (const char* hook : {"fail-memory", "fail-glib-memory"}) {
        for (const char* phase : {"reading", "filtering", "writing"}) {
            std::string at = std::string(hook) + ":" + phase;
            RunningCommand run(directory, {"mirror", "--direction", "both", "in.png", "out.png"},
                               {"VORN_TEST_HOOK=" + at});
            run.wait();
            EXPECT_EQ(run.exitCode(), 5) << at;
            EXPECT_EQ(run.remainingErrors(), "vorn: in.png: not enough memory\n") << at;
            EXPECT_EQ(readFile(path("out.png")), "an earlier result") << at;
            EXPECT_EQ(entries(), (std::vector<std::string>{"in.png", "liar.png", "out.png"})) << at;
        }
    }
}

}  // namespace
