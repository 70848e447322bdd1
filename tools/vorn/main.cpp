// vorn: runs the Vorn2 filter on image files, driving the module exactly as a host does, with
// libvips reading and writing the files. The words choose what runs: one file's pipeline
// (run/MirrorRun.h), a batch of them (batch/BatchRun.h), the demo, or a text; a batch's
// worker (batch/Worker.h) is told by its environment instead.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Failure.h"
#include "LibvipsGlue.h"
#include "batch/BatchRun.h"
#include "batch/Worker.h"
#include "cli/CommandLine.h"
#include "cli/LibraryMessages.h"
#include "cli/Messages.h"
#include "resources/AboutText.h"
#include "run/Demo.h"
#include "run/MirrorRun.h"
#include "run/Phases.h"

namespace {

// The module's version, as its About box gives it.
const char vornVersion[] = "2.0";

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
            return mirrorFile(command.mirrorCommand).exitCode;
        case ParsedCommand::mirrorBatch:
            return runBatch(command.batchCommand, command.mirrorCommand);
    }
    return exitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // Each thread's malloc arena reserves 64 MiB of address space; under an address-space limit
    // libvips's threads would take it all before any pixel is decoded.
    mallopt(M_ARENA_MAX, 2);
    if (!startLibvips(argv[0])) {
        std::fprintf(stderr, "vorn: libvips: cannot start\n");
        return exitFileError;
    }
    installLibraryMessageHandlers();
    installSignalHandlers();
    int exitCode;
    try {
        if (const char* channel = std::getenv(workerChannelVariable)) {
            int descriptor = std::atoi(channel);
            unsetenv(workerChannelVariable);
            exitCode = runWorker(descriptor);
        } else {
            exitCode = run(std::vector<std::string>(argv + 1, argv + argc));
        }
    } catch (const Failure& failure) {
        reportFailure(failure);
        exitCode = failure.exitCode;
    }
    vips_shutdown();
    return exitCode;
}
