#include "run/MirrorRun.h"

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "Failure.h"
#include "LibvipsGlue.h"
#include "cli/LibraryMessages.h"
#include "cli/Messages.h"
#include "cli/ProgressBar.h"
#include "input/Decoding.h"
#include "lossless/LosslessMirror.h"
#include "output/ImageWriting.h"
#include "plan/RunPlan.h"
#include "run/FilterRun.h"
#include "run/Phases.h"

namespace {

// With --no-clobber an existing output is left as it is, and said to be.
void reportSkipped(const MirrorCommand& command) {
    if (!command.quiet) {
        std::fputs(skippedLine(command.output).c_str(), vornErrors());
    }
}

bool keptByNoClobber(const MirrorCommand& command) {
    if (command.place.folder >= 0) {
        return false;  // a batch looked before it started the run; the commit looks again
    }
    struct stat existing = {};
    if (!command.noClobber || command.output == "-" ||
        lstat(command.output.c_str(), &existing) != 0) {
        return false;
    }
    reportSkipped(command);
    return true;
}

// A phase's percentages on the progress bar, where the test hook may also wait.
std::function<void(int)> phaseProgress(ProgressBar& progress, Phase phase, const char* words) {
    return [&progress, phase, words](int percent) {
        reachedProgress(phase);
        progress.update(words, percent);
    };
}

// The plan's request, with the tiles done on the progress bar and Ctrl-C as the host's Escape.
FilterRequest withProgress(FilterRequest request, ProgressBar& progress) {
    request.onProgress = [&progress](int32 done, int32 total) {
        reachedProgress(Phase::filtering);
        progress.update("mirroring", int(int64_t(done) * 100 / total),
                        "(" + std::to_string(done) + " of " + std::to_string(total) + " tiles)");
    };
    request.userAborted = [] { return cancelRequested(); };
    return request;
}

// The run's last step on either path; nothing is left behind where another file appeared.
bool commit(RunPlan& plan, const MirrorCommand& command, ProgressBar& progress) {
    if (plan.output.commit()) {
        return true;
    }
    progress.end();
    reportSkipped(command);  // made by someone else while this one was
    return false;
}

// A line about the file written, once it is: a JPEG mirrored into JPEG that could not take the
// lossless path, or what was not kept of a JPEG.
void reportNotice(const MirrorCommand& command, const std::string& notice, ProgressBar& progress) {
    if (!command.quiet && !notice.empty()) {
        progress.end();
        std::fputs(("vorn: " + command.input + ": " + notice + "\n").c_str(), vornErrors());
    }
}

MirrorResult runPipeline(const MirrorCommand& command) {
    RunPlan plan(command);
    ProgressBar progress(!command.quiet);
    if (plan.lossless) {
        mirrorLosslessly(*plan.lossless, plan.output,
                         phaseProgress(progress, Phase::writing, "mirroring losslessly"));
        if (!commit(plan, command, progress)) {
            return MirrorResult::kept();
        }
        reportNotice(command, plan.droppedNotice, progress);
        return {exitSuccess, MirrorPath::lossless};
    }

    Picture picture =
        decodeImage(std::move(plan.input), phaseProgress(progress, Phase::reading, "reading"));

    enterPhase(Phase::filtering);
    OSErr result = mirrorPicture(picture, withProgress(plan.filter, progress));
    if (result != noErr) {
        progress.end();
        return {reportFilterResult(result, command.input), MirrorPath::module};
    }

    enterPhase(Phase::writing);
    writePicture(picture, plan.write, plan.output,
                 phaseProgress(progress, Phase::writing, "writing"));

    if (!commit(plan, command, progress)) {
        return MirrorResult::kept();
    }
    reportNotice(command, plan.droppedNotice, progress);
    reportNotice(command, plan.reencodedNotice, progress);
    return {exitSuccess, MirrorPath::module};
}

}  // namespace

const char* nameOfPath(MirrorPath path) {
    switch (path) {
        case MirrorPath::module:
            return "module";
        case MirrorPath::lossless:
            return "lossless";
        case MirrorPath::none:
            break;
    }
    return "";
}

MirrorPath pathNamed(const std::string& name) {
    return name == "module"     ? MirrorPath::module
           : name == "lossless" ? MirrorPath::lossless
                                : MirrorPath::none;
}

MirrorResult mirrorFile(const MirrorCommand& command) {
    beginRun(command.input);
    refuseFolderInput(command.input);
    if (keptByNoClobber(command)) {
        return MirrorResult::kept();
    }
    setFatalErrorSubject(command.input.c_str());
    try {
        return runPipeline(command);
    } catch (const std::bad_alloc&) {
        throw Failure{exitFileError, command.input, notEnoughMemory};
    } catch (const vips::VError&) {
        std::optional<std::string> cause = plainCauseOfLibvipsFailure();
        throw Failure{exitFileError, command.input,
                      cause ? *cause : "libvips could not process the image"};
    }
}
