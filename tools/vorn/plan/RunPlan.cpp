/*
 * Settles how one file is mirrored, from the command and the input's header. The constructor's
 * initializers fix the memory limit, set up the output and, for a file a batch replaces, open the
 * input; its body then asks for a lossless plan. Without one it reads the header, checks the
 * rectangle, plans the writer and checks the memory. Both paths pass the memory gate with their
 * need, and a Failure on the way leaves no plan.
 */
#include "plan/RunPlan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "Failure.h"
#include "LibvipsGlue.h"
#include "plan/MemoryEstimate.h"
#include "plan/MemoryGate.h"
#include "plan/MemorySize.h"
#include "run/Phases.h"

namespace {

// The header is read in the reading phase, as the pixels after it are.
OpenedImage readHeader(const std::string& input, uint64_t memoryLimit, int descriptor) {
    enterPhase(Phase::reading);
    return openImage(input, memoryLimit, descriptor);
}

// Measured against one page of the upright picture. A rectangle may end on the edge: in a picture
// 100 wide, X 50 with width 50 passes, X 60 with width 50 does not.
void checkRect(const MirrorCommand& command, const PictureShape& shape) {
    if (command.hasRect && (command.rectX + command.rectWidth > shape.width ||
                            command.rectY + command.rectHeight > shape.pageHeight)) {
        throw Failure{exitUsage, "--rect",
                      "reaches outside " + command.input + ", which is " +
                          std::to_string(shape.width) + "x" + std::to_string(shape.pageHeight)};
    }
}

Rect filterRectFor(const MirrorCommand& command) {
    if (!command.hasRect) {
        return Rect{0, 0, 0, 0};
    }
    // The vertical edge comes first: X 10, Y 20, width 30, height 40 give {20, 10, 60, 40}. This
    // runs before the header is read, so on the filter path checkRect judges the rectangle only
    // later.
    return Rect{int16(command.rectY), int16(command.rectX),
                int16(command.rectY + command.rectHeight),
                int16(command.rectX + command.rectWidth)};
}

int inputBeneathBatch(const MirrorCommand& command) {
    const OutputPlace& place = command.place;
    if (place.folder < 0 || !place.replacesInput) {
        return -1;
    }
    reachedProgress(Phase::starting);
    // Not blocking: whatever was put at the name, opening it must not wait (a pipe would).
    int descriptor =
        openat(place.folder, place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Asked of the open descriptor, not the name, so the file judged is the one that will be read.
    struct stat file = {};
    if (descriptor < 0 || fstat(descriptor, &file) != 0 || !S_ISREG(file.st_mode)) {
        // Saved before close can change errno. Zero means the open succeeded, which selects the
        // last message; a link gives ELOOP because of O_NOFOLLOW.
        int error = descriptor < 0 ? errno : 0;
        if (descriptor >= 0) {
            close(descriptor);
        }
        throw Failure{exitFileError, command.input,
                      error == ELOOP ? "is a symbolic link: a batch replaces no file through a link"
                      : error != 0   ? causeOf(error)
                                     : "is not a regular file, so it is not replaced in place"};
    }
    return descriptor;
}

std::string droppedNoticeFor(uint64_t bytesAfterEnd) {
    return bytesAfterEnd == 0 ? ""
                              : "the " + std::to_string(bytesAfterEnd) +
                                    " bytes after its end-of-image marker (another image or a "
                                    "video appended to it, which would show the picture as it "
                                    "was) are not kept";
}

FilterRequest filterRequestFor(const MirrorCommand& command) {
    FilterRequest request;
    request.direction = command.direction;
    request.filterRect = filterRectFor(command);
    request.tileHeight = command.tileHeight;
    request.tileWidth = command.tileWidth;
    return request;
}

}  // namespace

// Members are initialised in the order RunPlan.h declares them, whatever is written here: output
// must stay declared before inputDescriptor if it is to be settled before the input is opened.
RunPlan::RunPlan(const MirrorCommand& command)
    : memoryLimit(command.maxMemory ? *command.maxMemory : availableMemory()),
      output(command.output, command.noClobber ? ExistingOutput::kept : ExistingOutput::replaced,
             command.place),
      inputDescriptor(inputBeneathBatch(command)),
      filter(filterRequestFor(command)) {
    LosslessChoice choice = chooseLosslessPath(command, memoryLimit, inputDescriptor);
    if (choice.plan) {
        lossless = std::move(choice.plan);
        droppedNotice = droppedNoticeFor(lossless->bytesAfterEnd);
        passMemoryGate(lossless->memoryNeed);
        // The fields input and write keep their defaults here, so later stages must look at
        // lossless first.
        return;
    }
    try {
        input = readHeader(command.input, memoryLimit, inputDescriptor);
    } catch (Failure& failure) {
        // A JPEG the filter cannot take (CMYK) would have been moved losslessly but for this.
        if (!choice.whyNot.empty() && failure.exitCode == exitFileError) {
            failure.what += ", and it cannot be mirrored losslessly either: " + choice.whyNot;
        }
        // Rethrows the object caught by reference, so the words added above go with it.
        throw;
    }
    checkRect(command, input.uprightShape);
    const PictureShape& shape = input.uprightShape;
    // Widened before multiplying: 70000x70000 is 4900000000, more than 32 bits hold.
    useThreadsForPages(uint64_t(shape.width) * uint64_t(shape.pageHeight));
    write = planWrite(input.uprightShape, input.storedForm, command.write, command.output);
    // Set after planWrite, whose result replaces the whole of write. With a rectangle no single
    // move describes the picture, so there is none.
    write.pictureMove =
        command.hasRect
            ? std::nullopt
            : std::optional<LosslessMove>(moveFor(input.orientationToApply(), command.direction));
    std::string writerName = writerNameFor(command.write.suffix);
    // Comes before the gate, so that a run too big for its own limit fails at once instead of
    // waiting for room.
    checkMemory(input, writerName, memoryLimit);
    passMemoryGate(memoryNeeded(input, writerName));
    droppedNotice = droppedNoticeFor(input.completeness.bytesAfterJpeg);
    // A stream is known to be a JPEG only once its header is read.
    if (!choice.whyNot.empty() && input.formatName == "JPEG") {
        reencodedNotice = "mirrored through the filter and re-encoded at quality " +
                          std::to_string(qualityFor(command.write, input.storedForm)) + ": " +
                          choice.whyNot;
    }
}

RunPlan::~RunPlan() {
    // Copying is deleted, so no second plan closes the same descriptor.
    if (inputDescriptor >= 0) {
        close(inputDescriptor);
    }
}

void refuseFolderInput(const std::string& input) {
    struct stat file = {};
    // stat follows links, so a link to a folder is refused too; a name it cannot reach passes
    // here.
    if (stat(input.c_str(), &file) == 0 && S_ISDIR(file.st_mode)) {
        throw Failure{exitUsage, input,
                      "is a folder: add --output-dir DIR to mirror its images into DIR, or "
                      "--in-place to replace them"};
    }
}
