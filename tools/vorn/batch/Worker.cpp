#include "batch/Worker.h"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "Failure.h"
#include "batch/WorkerProtocol.h"
#include "cli/CommandLine.h"
#include "cli/LibraryMessages.h"
#include "cli/Messages.h"
#include "cli/ProgressBar.h"
#include "plan/AddressSpace.h"
#include "plan/MemoryGate.h"
#include "plan/MemorySize.h"
#include "run/MirrorRun.h"
#include "run/Phases.h"

namespace {

int channel = -1;

// The run's last line to the user, kept for its result; written only by the run's own thread
// between files, read once the run has ended.
char lastLine[1024];
size_t lastLineLength = 0;
bool lineEnded = true;

void keepLastLine(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (lineEnded) {
            lastLineLength = 0;
            lineEnded = false;
        }
        if (text[i] == '\n') {
            lineEnded = true;
        } else if (lastLineLength < sizeof lastLine) {
            lastLine[lastLineLength++] = text[i];
        }
    }
}

void sendLines(const char* text, size_t length) {
    keepLastLine(text, length);
    sendText(channel, text, length);
}

void sendProgress(const char* phase, int percent) {
    sendRecord(channel, {'P', {phase, std::to_string(percent)}});
}

void sendCommitted() { sendRecord(channel, {'C', {}}); }

// Reports the need and waits for the batch's word; a batch that has gone ends the worker.
void awaitRoom(uint64_t need) {
    WorkerRecord answer;
    if (!sendRecord(channel, {'N', {std::to_string(need)}}) || !receiveRecord(channel, &answer) ||
        answer.kind != 'G') {
        removeTemporaryFile();
        _exit(exitCancelled);
    }
}

const char* statusOf(const MirrorResult& result) {
    if (result.exitCode == exitSuccess) {
        return result.skipped ? "skipped" : "mirrored";
    }
    return result.exitCode == exitCancelled ? "cancelled" : "failed";
}

// Runs the file of a J record: its fields are the temporary name, the output's name, whether
// it replaces its input, whether progress is wanted, then the command's words.
WorkerResult runFile(const WorkerRecord& job) {
    auto started = std::chrono::steady_clock::now();
    lastLineLength = 0;
    lineEnded = true;
    MirrorResult result{exitSuccess, MirrorPath::none};
    try {
        if (job.fields.size() < 5) {
            throw Failure{exitUsage, "vorn", "a batch's worker was given no file"};
        }
        std::vector<std::string> words(job.fields.begin() + 4, job.fields.end());
        ParsedCommand parsed;
        if (std::optional<Failure> problem = parseCommandLine(words, &parsed)) {
            throw *problem;
        }
        MirrorCommand& command = parsed.mirrorCommand;
        command.place = {job.descriptor, job.fields[1], job.fields[0], job.fields[2] == "1"};
        sendProgressTo(job.fields[3] == "1" ? sendProgress : nullptr);
        result = mirrorFile(command);
    } catch (const Failure& failure) {
        reportFailure(failure);
        result = MirrorResult{failure.exitCode, MirrorPath::none};
    }
    setFatalErrorSubject("vorn");  // the command's words go with this file
    std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    return WorkerResult{result.exitCode, statusOf(result), seconds.count(), nameOfPath(result.path),
                        std::string(lastLine, lastLineLength)};
}

}  // namespace

int runWorker(int workerChannel) {
    channel = workerChannel;
    sendVornErrorsTo(sendLines);
    setCommitListener(sendCommitted);
    setMemoryGate(awaitRoom);
    const uint64_t startingSpace = addressSpaceUsed();
    for (WorkerRecord job; receiveRecord(channel, &job);) {
        WorkerResult result =
            job.kind == 'J' ? runFile(job)
                            : WorkerResult{exitUsage, "failed", 0, "", "not a file to mirror"};
        if (job.descriptor >= 0) {
            close(job.descriptor);
        }
        // What the file's run freed goes back to the system: the next file's plan counts what
        // the process holds.
        malloc_trim(0);
        bool retiring = addressSpaceOutgrows(startingSpace);
        if ((retiring && !sendRecord(channel, {'R', {}})) ||
            !sendRecord(channel, resultRecord(result)) || retiring) {
            break;
        }
    }
    return exitSuccess;
}
