// vorn: runs the Vorn2 filter on image files, driving the module exactly as a host does.
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "DemoImage.h"
#include "FilterRun.h"
#include "PictureFiles.h"
#include "ProgressBar.h"
#include "resources/AboutText.h"

namespace {

enum ExitCode {
    exitSuccess = 0,
    exitFilterError = 1,
    exitUsage = 2,
    exitFileError = 5,
    exitCancelled = 130,
};

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

Rect filterRectFor(const MirrorCommand& command) {
    if (!command.hasRect) {
        return Rect{0, 0, 0, 0};
    }
    return Rect{int16(command.rectY), int16(command.rectX),
                int16(command.rectY + command.rectHeight),
                int16(command.rectX + command.rectWidth)};
}

// The filter's result as the user reads it, with the exit code it gives.
int reportFilterResult(OSErr result, const std::string& input) {
    if (result == userCanceledErr) {
        std::fprintf(stderr, "vorn: %s: cancelled\n", input.c_str());
        return exitCancelled;
    }
    if (result == filterBadMode) {
        std::fprintf(stderr, "vorn: %s: the filter does not handle this image mode\n",
                     input.c_str());
    } else {
        std::fprintf(stderr, "vorn: %s: the filter reported error %d\n", input.c_str(),
                     int(result));
    }
    return exitFilterError;
}

int mirrorFile(const MirrorCommand& command) {
    Picture picture;
    try {
        picture = readPicture(command.input);
    } catch (const PictureError& error) {
        std::fprintf(stderr, "vorn: cannot read %s: %s\n", command.input.c_str(), error.what());
        return exitFileError;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vorn: cannot read %s: not enough memory for its pixels\n",
                     command.input.c_str());
        return exitFileError;
    }
    if (command.hasRect && (command.rectX + command.rectWidth > picture.image.width() ||
                            command.rectY + command.rectHeight > picture.image.height())) {
        std::fprintf(stderr, "vorn: --rect reaches outside %s, which is %dx%d\n",
                     command.input.c_str(), int(picture.image.width()),
                     int(picture.image.height()));
        return exitUsage;
    }
    FilterRequest request;
    request.direction = command.direction;
    request.filterRect = filterRectFor(command);
    request.tileHeight = command.tileHeight;
    request.tileWidth = command.tileWidth;
    OSErr result;
    {
        ProgressBar progress;
        request.onProgress = [&progress](int32 done, int32 total) { progress.update(done, total); };
        request.userAborted = [] { return interrupted != 0; };
        std::signal(SIGINT, onInterrupt);
        result = runFilter(picture, request);
        std::signal(SIGINT, SIG_DFL);
    }
    if (result != noErr) {
        return reportFilterResult(result, command.input);
    }
    try {
        writePicture(command.output, command.outputFormat, picture);
    } catch (const PictureError& error) {
        std::fprintf(stderr, "vorn: cannot write %s: %s\n", command.output.c_str(), error.what());
        return exitFileError;
    }
    return exitSuccess;
}

int runDemo(const std::string& directory) {
    if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "vorn: cannot make %s: %s\n", directory.c_str(), std::strerror(errno));
        return exitFileError;
    }
    const struct {
        const char* name;
        int32_t direction;  // 0: the sample itself
    } outputs[] = {{"sample.png", 0},
                   {"mirrored-horizontal.png", 1},
                   {"mirrored-vertical.png", 2},
                   {"mirrored-both.png", 3}};
    for (const auto& output : outputs) {
        Picture picture = demoPicture();
        if (output.direction != 0) {
            FilterRequest request;
            request.direction = output.direction;
            request.filterRect = Rect{0, 0, 0, 0};
            OSErr result = runFilter(picture, request);
            if (result != noErr) {
                return reportFilterResult(result, "the sample");
            }
        }
        std::string path = directory + "/" + output.name;
        try {
            writePicture(path, FileFormat::png, picture);
        } catch (const PictureError& error) {
            std::fprintf(stderr, "vorn: cannot write %s: %s\n", path.c_str(), error.what());
            return exitFileError;
        }
        std::printf("%s\n", path.c_str());
    }
    return exitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    ParsedCommand command;
    if (std::optional<std::string> problem = parseCommandLine(words, &command)) {
        std::fprintf(stderr, "vorn: %s\n%s", problem->c_str(), usageText);
        return exitUsage;
    }
    switch (command.kind) {
        case ParsedCommand::help:
            std::fputs(usageText, stdout);
            return exitSuccess;
        case ParsedCommand::about:
            std::printf("%s\n", VORN_ABOUT_TEXT);
            return exitSuccess;
        case ParsedCommand::demo:
            return runDemo(command.demoDirectory);
        case ParsedCommand::mirror:
            return mirrorFile(command.mirrorCommand);
    }
    return exitUsage;
}
