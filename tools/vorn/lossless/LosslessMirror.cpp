#include "lossless/LosslessMirror.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "Failure.h"
#include "lossless/CoefficientCheck.h"
#include "lossless/JpegCoefficients.h"
#include "lossless/JpegMarkers.h"
#include "run/Phases.h"

namespace {

using TransformHandle = std::unique_ptr<void, int (*)(void*)>;
using TransformedBytes = std::unique_ptr<unsigned char, void (*)(unsigned char*)>;

// How libjpeg words a failed allocation, up to its figure: "Insufficient memory (case 4)".
bool isOutOfMemory(const std::string& words) { return words.rfind("Insufficient memory", 0) == 0; }

Failure damaged(const std::string& name, const std::string& words) {
    return Failure{
        exitFileError, name,
        "cannot be read as JPEG: the image data is damaged or cut short (libjpeg: " + words + ")"};
}

Failure notMoved(const std::string& name, const std::string& what) {
    return Failure{exitFileError, name,
                   "the JPEG file made does not read back as the input moved losslessly (" + what +
                       "), so it is not kept"};
}

// The input's blocks moved, in a JPEG file that libjpeg-turbo writes with no markers of its
// own but the JFIF or Adobe segment its colour space takes.
std::vector<uint8_t> movedBlocks(const LosslessPlan& plan) {
    TransformHandle handle(tjInitTransform(), tjDestroy);
    if (handle == nullptr) {
        throw std::bad_alloc();
    }
    tjtransform transform = {};
    transform.op = transformOperation(plan.move);
    transform.options =
        TJXOPT_PERFECT | TJXOPT_COPYNONE | (plan.progressive ? TJXOPT_PROGRESSIVE : 0);
    unsigned char* made = nullptr;
    unsigned long madeSize = 0;
    int result =
        tjTransform(handle.get(), plan.input.data(), static_cast<unsigned long>(plan.input.size()),
                    1, &made, &madeSize, &transform, TJFLAG_STOPONWARNING);
    TransformedBytes owned(made, tjFree);
    if (result != 0) {
        std::string words = tjGetErrorStr2(handle.get());
        if (isOutOfMemory(words)) {
            throw std::bad_alloc();
        }
        // libjpeg's own words are about the file; libturbojpeg's start with its function's name.
        if (words.rfind("tjTransform()", 0) == 0) {
            throw Failure{exitFileError, plan.inputName, "cannot be moved losslessly: " + words};
        }
        throw damaged(plan.inputName, words);
    }
    return std::vector<uint8_t>(made, made + madeSize);
}

JpegCoefficients readWhole(const std::vector<uint8_t>& bytes, const std::string& name,
                           bool isInput) {
    try {
        return JpegCoefficients(bytes.data(), bytes.size(), JpegCoefficients::Reach::whole);
    } catch (const JpegFault& fault) {
        if (fault.kind == JpegFault::outOfMemory) {
            throw std::bad_alloc();
        }
        throw isInput ? damaged(name, fault.words) : notMoved(name, "libjpeg: " + fault.words);
    }
}

void writeAll(int descriptor, const std::vector<uint8_t>& bytes, const std::string& name) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t put = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            throw Failure{exitFileError, name, "cannot be written: " + causeOf(errno)};
        }
        done += size_t(put);
    }
}

// The file as it lies on disk, read through a descriptor of its own opened on the output's,
// which is open for writing only: it must hold exactly the bytes checked.
void checkFileHolds(int descriptor, const std::vector<uint8_t>& bytes, const std::string& name) {
    int reading =
        open(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), O_RDONLY | O_CLOEXEC);
    if (reading < 0) {
        throw Failure{exitFileError, name, "cannot be read back: " + causeOf(errno)};
    }
    std::vector<uint8_t> held(bytes.size() + 1);  // one more, to see a file that is longer
    size_t got = 0;
    while (got < held.size()) {
        ssize_t read = pread(reading, held.data() + got, held.size() - got, off_t(got));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            break;
        }
        got += size_t(read);
    }
    close(reading);
    if (got != bytes.size() || std::memcmp(held.data(), bytes.data(), bytes.size()) != 0) {
        throw Failure{exitFileError, name,
                      "the JPEG file written does not read back as the bytes checked, so it is "
                      "not kept"};
    }
}

// libjpeg zeroes every coefficient array it makes, and the run makes three in turn (the
// transform's, then the check's input and output). Freed arrays kept in the process are zeroed
// again where they lie; handed back to the system, each would come back page by page, each
// page a fault, which costs more than decoding the coefficients.
void keepFreedMemory() {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
}

}  // namespace

void mirrorLosslessly(const LosslessPlan& plan, OutputFile& output,
                      const std::function<void(int percent)>& onProgress) {
    enterPhase(Phase::writing);
    keepFreedMemory();
    onProgress(0);
    std::vector<uint8_t> moved = movedBlocks(plan);
    onProgress(40);
    JpegCoefficients input = readWhole(plan.input, plan.inputName, true);
    std::vector<JpegMarker> markers = markedUpright(input.markers(), plan.orientation);
    std::optional<std::vector<uint8_t>> file = withMarkers(moved.data(), moved.size(), markers);
    if (!file) {
        throw notMoved(plan.outputName, "libjpeg-turbo made no whole JPEG file");
    }
    moved = std::vector<uint8_t>();
    JpegCoefficients made = readWhole(*file, plan.outputName, false);
    if (std::optional<std::string> difference =
            differenceFromMoved(input, made, plan.move, markers)) {
        throw notMoved(plan.outputName, *difference);
    }
    onProgress(80);
    writeAll(output.descriptor(), *file, plan.outputName);
    if (!output.toStandardOutput()) {
        outputWritten(nameOfOpenFile(output.descriptor()));
        checkFileHolds(output.descriptor(), *file, plan.outputName);
    }
    onProgress(100);
}
