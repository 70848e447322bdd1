/*
 * Carries out a lossless plan: reads the input's coefficients, builds the moved file in memory,
 * compares it with the input, and only then writes it out. A regular output is also read back and
 * compared byte by byte. Faults from libjpeg are turned into a Failure naming the input or the
 * output, or into std::bad_alloc when memory ran out. Progress is reported as 0, 30, 60, 90 and
 * 100 as these steps finish.
 */
#include "lossless/LosslessMirror.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "Failure.h"
#include "lossless/CoefficientCheck.h"
#include "lossless/JpegCoefficients.h"
#include "lossless/JpegMarkers.h"
#include "lossless/MovedJpeg.h"
#include "run/Phases.h"

namespace {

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

// The result reads from plan.input without owning it, so the plan must outlive it.
JpegCoefficients readInput(const LosslessPlan& plan) {
    try {
        return JpegCoefficients(plan.input.data(), plan.input.size(),
                                JpegCoefficients::Reach::whole);
    } catch (const JpegFault& fault) {
        // A lack of memory says nothing about the file, so it must not be reported as damage.
        if (fault.kind == JpegFault::outOfMemory) {
            throw std::bad_alloc();
        }
        throw damaged(plan.inputName, fault.words);
    }
}

void writeAll(int descriptor, const std::vector<uint8_t>& bytes, const std::string& name) {
    // write may take fewer bytes than offered, so each turn goes on from what is done. A call
    // interrupted by a signal is simply repeated.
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
// which is open for writing only, a piece at a time: it must hold exactly the bytes checked.
void checkFileHolds(int descriptor, const std::vector<uint8_t>& bytes, const std::string& name) {
    // Opening the /proc entry gives a new descriptor with its own access mode, so it can read
    // where the output's cannot, and it needs no path to the output.
    int reading =
        open(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), O_RDONLY | O_CLOEXEC);
    if (reading < 0) {
        throw Failure{exitFileError, name, "cannot be read back: " + causeOf(errno)};
    }
    std::vector<uint8_t> piece(size_t(1) << 16);
    size_t got = 0;
    bool same = true;
    while (same) {
        // A file of 100000 bytes comes as 65536, then 34464, then 0, which ends the loop, provided
        // each read fills its piece. pread takes its offset from got, so a short read only means
        // more turns.
        ssize_t read = pread(reading, piece.data(), piece.size(), off_t(got));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            break;
        }
        // The length is tested before memcmp, which would otherwise run past the end of bytes when
        // the file is longer. A file that is too short matches piece by piece and is caught by the
        // total below.
        same = got + size_t(read) <= bytes.size() &&
               std::memcmp(piece.data(), bytes.data() + got, size_t(read)) == 0;
        got += size_t(read);
    }
    close(reading);
    if (!same || got != bytes.size()) {
        throw Failure{exitFileError, name,
                      "the JPEG file written does not read back as the bytes checked, so it is "
                      "not kept"};
    }
}

// The input's blocks moved into a file of exactly these markers, read back and compared with
// the input. Throws Failure.
std::vector<uint8_t> checkedMovedFile(const JpegCoefficients& input, const LosslessPlan& plan,
                                      const std::function<void(int percent)>& onProgress) {
    // The same markers go to the writer and to the check, so the file is held to exactly what it
    // was asked to carry.
    std::vector<JpegMarker> markers =
        describingMove(markedUpright(input.markers(), plan.orientation), plan.move);
    std::vector<uint8_t> file;
    std::optional<std::string> difference;
    try {
        file = movedJpeg(input, plan.move, markers,
                         {plan.progressive, plan.input.size(), testHookAsks("mis-move")});
        onProgress(60);
        difference = differenceFromMoved(input, file.data(), file.size(), plan.move, markers);
    } catch (const JpegFault& fault) {
        if (fault.kind == JpegFault::outOfMemory) {
            throw std::bad_alloc();
        }
        // The input has been read in full by now, so the fault is reported against the output.
        throw notMoved(plan.outputName, "libjpeg: " + fault.words);
    }
    if (difference) {
        throw notMoved(plan.outputName, *difference);
    }
    return file;
}

}  // namespace

void mirrorLosslessly(const LosslessPlan& plan, OutputFile& output,
                      const std::function<void(int percent)>& onProgress) {
    enterPhase(Phase::writing);
    onProgress(0);
    // Declared outside the block so that it outlives input, whose coefficients are freed at the
    // closing brace, before the writing starts.
    std::vector<uint8_t> file;
    {
        JpegCoefficients input = readInput(plan);
        onProgress(30);
        file = checkedMovedFile(input, plan, onProgress);
    }
    onProgress(90);
    writeAll(output.descriptor(), file, plan.outputName);
    // Standard output may be a pipe, which cannot be read back, so there the check in memory is
    // the last one.
    if (!output.toStandardOutput()) {
        outputWritten(nameOfOpenFile(output.descriptor()));
        checkFileHolds(output.descriptor(), file, plan.outputName);
    }
    onProgress(100);
}
