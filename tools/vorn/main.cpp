// vorn: runs the Vorn2 filter on image files, driving the module exactly as a host does, with
// libvips reading and writing the files.
#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "BatchPlan.h"
#include "BatchRun.h"
#include "CommandLine.h"
#include "DemoImage.h"
#include "FilterRun.h"
#include "ImageReading.h"
#include "ImageWriting.h"
#include "LibraryMessages.h"
#include "LibvipsGlue.h"
#include "MemoryEstimate.h"
#include "MemorySize.h"
#include "OutputFile.h"
#include "Phases.h"
#include "ProgressBar.h"
#include "resources/AboutText.h"

namespace {

// The module's version, as its About box gives it.
const char vornVersion[] = "2.0";

// Keeps a failure and the note on temporary files left behind in a single write: the note is
// appended to the message, ahead of the newline.
void report(const Failure& failure) {
    std::fprintf(vornErrors(), "vorn: %s: %s%s\n", failure.subject.c_str(), failure.what.c_str(),
                 temporaryFilesLeftBehind().c_str());
}

// Rect takes top, left, bottom, right, so y comes before x and the far edges are sums: x 10, y 20,
// width 30, height 40 gives {20, 10, 60, 40}. Without --rect all four are 0, as in runDemo.
Rect filterRectFor(const MirrorCommand& command) {
    if (!command.hasRect) {
        return Rect{0, 0, 0, 0};
    }
    return Rect{int16(command.rectY), int16(command.rectX),
                int16(command.rectY + command.rectHeight),
                int16(command.rectX + command.rectWidth)};
}

// The far edges may touch the picture's edges: at width 100, x 60 with width 40 passes and width
// 41 is refused. The height compared is that of one page, because mirrorPages applies the same
// rectangle to each page.
void checkRect(const MirrorCommand& command, const PictureShape& shape) {
    if (command.hasRect && (command.rectX + command.rectWidth > shape.width ||
                            command.rectY + command.rectHeight > shape.pageHeight)) {
        throw Failure{exitUsage, "--rect",
                      "reaches outside " + command.input + ", which is " +
                          std::to_string(shape.width) + "x" + std::to_string(shape.pageHeight)};
    }
}

// The filter's result as the user reads it, with the exit code it gives.
int reportFilterResult(OSErr result, const std::string& input) {
    // Cancelling gets its own exit code, so a calling script can tell it from a filter error.
    if (result == userCanceledErr) {
        report(Failure{exitCancelled, input, "cancelled"});
        return exitCancelled;
    }
    report(Failure{exitFilterError, input,
                   result == filterBadMode
                       ? "the filter does not handle this image mode"
                       : "the filter reported error " + std::to_string(int(result))});
    return exitFilterError;
}

// Runs the filter on each page on its own, in page order; write gets the mirrored picture.
OSErr mirrorPages(Picture& picture, const FilterRequest& request,
                  const std::function<void(const hostemu::Image&)>& write) {
    // A single page is moved into the filter rather than copied, which leaves picture.pixels
    // unusable afterwards; write then gets the filter's own image.
    const PictureShape& shape = picture.shape;
    if (shape.pageCount == 1) {
        return runFilter(std::move(picture.pixels), request, write);
    }
    // One memcpy moves a whole page, which relies on rows lying back to back without padding, in
    // the picture as in the one-page image. At 100x50 with 3 bytes a pixel a page is 15000 bytes.
    size_t pageBytes = size_t(shape.width) * size_t(shape.pageHeight) * picture.pixels.pixelBytes();
    for (int32_t page = 0; page < shape.pageCount; ++page) {
        // Pages are stacked vertically: with pages 50 rows high, page 2 starts at row 100.
        uint8_t* stored = picture.pixels.row(page * shape.pageHeight);
        hostemu::Image one(shape.width, shape.pageHeight, shape.planes, shape.bytesPerSample);
        std::memcpy(one.row(0), stored, pageBytes);
        // The mirrored page is copied back over the page it came from, so the stack needs no
        // second full-size buffer, just one page at a time.
        OSErr result = runFilter(std::move(one), request, [&](const hostemu::Image& mirrored) {
            std::memcpy(stored, mirrored.row(0), pageBytes);
        });
        // An error on any page returns before write is called, so no picture with some pages
        // mirrored and others not is written.
        if (result != noErr) {
            return result;
        }
    }
    write(picture.pixels);
    return noErr;
}

// With --no-clobber an existing output is left as it is, and said to be.
void reportSkipped(const MirrorCommand& command) {
    if (!command.quiet) {
        std::fputs(skippedLine(command.output).c_str(), vornErrors());
    }
}

// Runs one file from opening the output to committing it. Refusals and read or write problems
// leave as exceptions, while a filter error comes back as a result code and is reported here. The
// steps depend on their order: checks use what openImage found, and commit comes after the picture
// is written.
int mirrorFileOrFail(const MirrorCommand& command) {
    // An output the user may not write stops us here.
    OutputFile output(command.output,
                      command.noClobber ? ExistingOutput::kept : ExistingOutput::replaced);
    ProgressBar progress(!command.quiet);
    enterPhase(Phase::reading);
    // One limit for the whole run: the memory free now would read differently a moment later.
    uint64_t memoryLimit = command.maxMemory ? *command.maxMemory : availableMemory();
    OpenedImage opened = openImage(command.input, memoryLimit);
    // The checks stand between opening and decoding, so a bad rectangle, an unsuitable output
    // format or too little memory is refused before decodeImage starts. The rectangle is measured
    // against the upright shape, the output format against the stored one.
    checkRect(command, opened.uprightShape);
    checkOutputHolds(opened.shape, opened.storedForm, command.write, command.output);
    checkMemory(opened, writerNameFor(command.write.suffix), memoryLimit);
    std::function<void(int)> onReading = [&progress](int percent) {
        reachedProgress(Phase::reading);
        progress.update("reading", percent);
    };
    // opened is moved from here, so anything needed from it has to be read earlier.
    Picture picture = decodeImage(std::move(opened), onReading);

    enterPhase(Phase::filtering);
    FilterRequest request;
    request.direction = command.direction;
    request.filterRect = filterRectFor(command);
    request.tileHeight = command.tileHeight;
    request.tileWidth = command.tileWidth;
    // The lambdas hold progress by reference, so progress has to outlive the filter and the
    // writer. Widening to 64 bits keeps done * 100 from overflowing, which 32 bits would do from
    // about 21 million tiles on.
    request.onProgress = [&progress](int32 done, int32 total) {
        reachedProgress(Phase::filtering);
        progress.update("mirroring", int(int64_t(done) * 100 / total),
                        "(" + std::to_string(done) + " of " + std::to_string(total) + " tiles)");
    };
    request.userAborted = [] { return cancelRequested(); };
    std::function<void(int)> onWriting = [&progress](int percent) {
        reachedProgress(Phase::writing);
        progress.update("writing", percent);
    };
    // Writing happens inside the callback, where the mirrored image is available. For a single
    // page picture.pixels has already been moved from, so the pixels must come from mirrored.
    OSErr result = mirrorPages(picture, request, [&](const hostemu::Image& mirrored) {
        enterPhase(Phase::writing);
        writePicture(mirrored, picture, command.write, output, command.output, onWriting);
    });
    // Returning here skips commit. The progress bar is ended first so that the error does not land
    // on its line.
    if (result != noErr) {
        progress.end();
        return reportFilterResult(result, command.input);
    }
    // A refused commit counts as a skip and still gives exitSuccess, like an output found by
    // keptByNoClobber before the work began.
    if (!output.commit()) {
        progress.end();
        reportSkipped(command);  // made by someone else while this one was
    }
    return exitSuccess;
}

// Turns memory and libvips exceptions into a Failure that names the input. A Failure thrown
// further down matches neither handler and reaches main with its own subject and exit code.
int mirrorFile(const MirrorCommand& command) {
    setFatalErrorSubject(command.input.c_str());
    try {
        return mirrorFileOrFail(command);
    } catch (const std::bad_alloc&) {
        throw Failure{exitFileError, command.input, notEnoughMemory};
    } catch (const vips::VError&) {
        std::optional<std::string> cause = plainCauseOfLibvipsFailure();
        throw Failure{exitFileError, command.input,
                      cause ? *cause : "libvips could not process the image"};
    }
}

// Builds just enough of a Picture to satisfy writePicture: the shape comes from the image, the
// rest keeps its defaults, and progress goes to an empty callback.
void writeDemoPicture(const std::string& path, const hostemu::Image& image) {
    OutputFile output(path);
    Picture sample;
    sample.shape = singlePageShape(image, false);
    WriteSettings png;
    png.suffix = ".png";
    writePicture(image, sample, png, output, path, [](int) {});
    output.commit();
}

int runDemo(const std::string& directory) {
    // An existing directory is accepted, so the demo can be run again into the same place. Missing
    // parents are not made; mkdir then fails and its cause is reported.
    if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
        throw Failure{exitFileError, directory,
                      "cannot be made: " + std::string(std::strerror(errno))};
    }
    const struct {
        const char* name;
        int32_t direction;  // 0: the sample itself
    } outputs[] = {{"sample.png", 0},
                   {"mirrored-horizontal.png", 1},
                   {"mirrored-vertical.png", 2},
                   {"mirrored-both.png", 3}};
    for (const auto& output : outputs) {
        std::string path = directory + "/" + output.name;
        if (output.direction == 0) {
            writeDemoPicture(path, demoImage());
        } else {
            FilterRequest request;
            request.direction = output.direction;
            request.filterRect = Rect{0, 0, 0, 0};
            // Each direction starts from a fresh demoImage(), so the outputs do not build on one
            // another. A filter error ends the demo and leaves the files already written.
            OSErr result = runFilter(demoImage(), request, [&path](const hostemu::Image& mirrored) {
                writeDemoPicture(path, mirrored);
            });
            if (result != noErr) {
                return reportFilterResult(result, "the sample");
            }
        }
        std::printf("%s\n", path.c_str());
    }
    return exitSuccess;
}

// Answers before any input is opened. lstat does not follow links, so a link to a missing target
// also counts as an existing output. Standard output, "-", is not a file to keep, and an lstat
// that fails lets the run go on.
bool keptByNoClobber(const MirrorCommand& command) {
    struct stat existing = {};
    if (!command.noClobber || command.output == "-" ||
        lstat(command.output.c_str(), &existing) != 0) {
        return false;
    }
    reportSkipped(command);
    return true;
}

int run(const std::vector<std::string>& words) {
    ParsedCommand command;
    if (std::optional<Failure> problem = parseCommandLine(words, &command)) {
        throw *problem;
    }
    switch (command.kind) {
        case ParsedCommand::help:
            std::fputs(usageText, stdout);
            return exitSuccess;
        case ParsedCommand::mirrorHelp:
            std::fputs(mirrorUsageText, stdout);
            return exitSuccess;
        case ParsedCommand::version:
            std::printf("vorn %s, with libvips %s\n", vornVersion, vips_version_string());
            return exitSuccess;
        case ParsedCommand::about:
            std::printf("%s\n", VORN_ABOUT_TEXT);
            return exitSuccess;
        case ParsedCommand::demo:
            return runDemo(command.demoDirectory);
        case ParsedCommand::mirror:
            refuseFolderInput(command.mirrorCommand.input);
            // The folder check comes first, so a folder given as input is refused even when the
            // output already exists.
            if (keptByNoClobber(command.mirrorCommand)) {
                return exitSuccess;
            }
            return mirrorFile(command.mirrorCommand);
        case ParsedCommand::mirrorBatch:
            return runBatch(command.batchCommand, command.mirrorCommand);
    }
    // Reached just when kind is none of the values listed above.
    return exitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // Each thread's malloc arena reserves 64 MiB of address space; under an address-space limit
    // libvips's threads would take it all before any pixel is decoded.
    mallopt(M_ARENA_MAX, 2);
    if (VIPS_INIT(argv[0]) != 0) {
        std::fprintf(stderr, "vorn: libvips: cannot start\n");
        return exitFileError;
    }
    // Without the operation cache every decoded buffer goes as soon as vorn lets it go.
    vips_cache_set_max(0);
    installLibraryMessageHandlers();
    installSignalHandlers();
    int exitCode;
    // Failures from parsing and from the commands end up here, so they are reported in one form
    // and vips_shutdown still runs before the exit code is returned.
    try {
        exitCode = run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Failure& failure) {
        report(failure);
        exitCode = failure.exitCode;
    }
    vips_shutdown();
    return exitCode;
}
