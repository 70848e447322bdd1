#include "lossless/LosslessPlan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "Failure.h"
#include "input/DecodingCost.h"
#include "lossless/JpegCoefficients.h"
#include "output/Writers.h"
#include "plan/MemorySize.h"
#include "repairs/Completeness.h"
#include "run/Phases.h"

namespace {

// libjpeg's and libturbojpeg's own allocations beside the coefficients, and the allocator's slack.
constexpr uint64_t libraryAllowance = uint64_t(16) << 20;

// A JPEG mirrored into JPEG with nothing asked that only the filter's path gives: a rectangle,
// the host's tiles, a quality, the filter itself.
bool losslessByDefault(const MirrorCommand& command) {
    bool tilesAsked = command.tileWidth != 0 || command.tileHeight != 0;
    return writerNameFor(command.write.suffix) == "JPEG" && !command.hasRect && !tilesAsked &&
           !command.write.qualityGiven && !command.write.reencode;
}

Failure cutShort(const std::string& name) {
    return Failure{exitFileError, name,
                   "cannot be read as JPEG: the image data is damaged or cut short"};
}

// The whole file on the descriptor, as long as it is when it is read; empty when it is no
// regular file or no JPEG. Throws Failure when it cannot be read or is larger than the limit.
std::vector<uint8_t> jpegBytes(int descriptor, const std::string& name, uint64_t memoryLimit) {
    struct stat file = {};
    uint8_t start[3] = {};
    if (fstat(descriptor, &file) != 0 || !S_ISREG(file.st_mode) ||
        pread(descriptor, start, 3, 0) != 3 || start[0] != 0xff || start[1] != 0xd8 ||
        start[2] != 0xff) {
        return {};
    }
    if (uint64_t(file.st_size) > memoryLimit) {
        throw Failure{exitFileError, name,
                      std::string(notEnoughMemory) + ": the file alone is more than the " +
                          describeMemory(memoryLimit) + " vorn may use; see --max-memory"};
    }
    std::vector<uint8_t> bytes(size_t(file.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = pread(descriptor, bytes.data() + done, bytes.size() - done, off_t(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw Failure{exitFileError, name, "cannot be read: " + causeOf(errno)};
        }
        if (got == 0) {
            break;  // cut while it was read: libjpeg finds where
        }
        done += size_t(got);
    }
    bytes.resize(done);
    return bytes;
}

std::vector<uint8_t> jpegFile(const std::string& name, uint64_t memoryLimit) {
    int descriptor = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return {};  // the filter's path says why
    }
    try {
        std::vector<uint8_t> bytes = jpegBytes(descriptor, name, memoryLimit);
        close(descriptor);
        return bytes;
    } catch (...) {
        close(descriptor);
        throw;
    }
}

// Why libjpeg-turbo's transform would not take the file, which its header tells: a sampling
// or colour space it does not name. Empty when it would.
std::string transformRefusal(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<void, int (*)(void*)> handle(tjInitTransform(), tjDestroy);
    int width = 0, height = 0, sampling = 0, colourSpace = 0;
    if (handle == nullptr) {
        throw std::bad_alloc();
    }
    if (tjDecompressHeader3(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                            &width, &height, &sampling, &colourSpace) != 0) {
        return std::string("libjpeg-turbo cannot move its blocks (") +
               tjGetErrorStr2(handle.get()) + ")";
    }
    return "";
}

// Why the move is not exact on the picture's MCUs; empty when it is.
std::string inexactness(const JpegFrame& frame, const LosslessMove& move) {
    auto words = [](const char* side, uint32_t pixels, uint32_t mcu) {
        return std::string("it is ") + std::to_string(pixels) + " pixels " + side +
               ", not a whole number of its " + std::to_string(mcu) +
               "-pixel MCUs, as a lossless mirror needs";
    };
    if (move.reversesColumns() && frame.width % frame.mcuWidth() != 0) {
        return words("wide", frame.width, frame.mcuWidth());
    }
    if (move.reversesRows() && frame.height % frame.mcuHeight() != 0) {
        return words("high", frame.height, frame.mcuHeight());
    }
    return "";
}

// The lossless run's memory: the input file, the file made (with room to grow by doubling), the
// input's coefficients, and the output's as the check reads them: a row of MCUs at a time, but
// a progressive file whole, as its scans come back to every block. Throws Failure when it is
// more than the limit.
uint64_t losslessMemoryNeed(const std::string& name, const JpegCoefficients& header,
                            uint64_t fileBytes, uint64_t memoryLimit) {
    uint64_t coefficients = header.coefficientBytes();
    bool heldTwice = header.frame().progressive;
    uint64_t files = fileBytes + 4 * fileBytes + (uint64_t(1) << 20);
    uint64_t need =
        residentMemory() + (heldTwice ? 2 : 1) * coefficients + files + libraryAllowance;
    if (need > memoryLimit) {
        throw Failure{exitFileError, name,
                      std::string(notEnoughMemory) + ": needs about " + describeMemory(need) +
                          " (its " + describeMemory(coefficients) + " of coefficients" +
                          (heldTwice ? " twice" : "") + ", and " + describeMemory(files) +
                          " for the files), more than the " + describeMemory(memoryLimit) +
                          " vorn may use; see --max-memory"};
    }
    return need;
}

}  // namespace

LosslessChoice chooseLosslessPath(const MirrorCommand& command, uint64_t memoryLimit,
                                  int descriptor) {
    if (!losslessByDefault(command)) {
        return {};
    }
    enterPhase(Phase::reading);
    struct stat file = {};
    bool found =
        descriptor >= 0 ? fstat(descriptor, &file) == 0 : stat(command.input.c_str(), &file) == 0;
    if (command.input == "-" || (found && !S_ISREG(file.st_mode))) {
        return {std::nullopt, "it is read from a stream, and a lossless mirror reads a file"};
    }
    std::vector<uint8_t> bytes = descriptor >= 0 ? jpegBytes(descriptor, command.input, memoryLimit)
                                                 : jpegFile(command.input, memoryLimit);
    if (bytes.empty()) {
        return {};
    }
    ReadAt readAt = readAtMemory(bytes.data(), bytes.size());
    Completeness completeness = completenessOf(readAt);
    if (completeness.cutShort || decodingCostOf(readAt, bytes.size()).declaresMoreThanItHolds) {
        throw cutShort(command.input);
    }
    std::optional<JpegCoefficients> header;
    try {
        header.emplace(bytes.data(), bytes.size(), JpegCoefficients::Reach::header);
    } catch (const JpegFault& fault) {
        return {std::nullopt, "libjpeg cannot read its header (" + fault.words + ")"};
    }
    if (std::string refusal = transformRefusal(bytes); !refusal.empty()) {
        return {std::nullopt, refusal};
    }
    LosslessPlan plan;
    plan.bytesAfterEnd = completeness.bytesAfterJpeg;
    plan.orientation = orientationOf(header->markers());
    plan.move = moveFor(plan.orientation, command.direction);
    if (std::string why = inexactness(header->frame(), plan.move); !why.empty()) {
        return {std::nullopt, why};
    }
    plan.memoryNeed = losslessMemoryNeed(command.input, *header, bytes.size(), memoryLimit);
    plan.inputName = command.input;
    plan.outputName = command.output;
    plan.progressive = header->frame().progressive;
    plan.input = std::move(bytes);
    return {std::move(plan), ""};
}
