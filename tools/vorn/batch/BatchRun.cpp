#include "batch/BatchRun.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include "batch/BatchPlan.h"
#include "batch/BatchProgress.h"
#include "batch/FileList.h"
#include "batch/MemoryBudget.h"
#include "batch/Report.h"
#include "batch/Shards.h"
#include "cli/LibraryMessages.h"
#include "cli/ProgressBar.h"
#include "input/OpenedImage.h"
#include "output/OutputFile.h"
#include "output/Writers.h"
#include "plan/MemoryEstimate.h"
#include "plan/MemorySize.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> stopSignal{0};

void onStopSignal(int signalNumber) { stopSignal.store(signalNumber); }

void installStopHandlers() {
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signalNumber, &action, nullptr);
    }
}

int coreCount() {
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
        return CPU_COUNT(&cores);
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}

// The memory the file's run will need, from its header and its output's suffix; the least a
// run needs where the header cannot be read here, the run itself then saying why. A pipe is
// not opened: it can be read only once.
uint64_t memoryNeededFor(const std::string& input, const std::string& output) {
    struct stat file = {};
    if (stat(input.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) {
        return leastMemoryOfARun();
    }
    std::string suffix = std::filesystem::path(output).extension().string();
    try {
        return memoryNeeded(openImage(input, std::numeric_limits<uint64_t>::max()),
                            writesSuffix(suffix) ? writerNameFor(suffix) : "");
    } catch (const Failure&) {
        return leastMemoryOfARun();
    } catch (const vips::VError&) {
        vips_error_clear();
        return leastMemoryOfARun();
    }
}

struct Worker {
    pid_t pid = -1;
    int errors = -1;  // the read end of its standard error
    const BatchFile* file = nullptr;
    uint64_t held = 0;
    bool signalled = false;
    bool ended = false;     // its standard error has closed
    std::string temporary;  // its temporary output, as it names it
    bool skipped = false;   // its output appeared meanwhile and was left as it is
    std::string unread;     // the start of a line still to come
    FileInProgress progress;
    Clock::time_point started;
};

struct Tally {
    size_t mirrored = 0, skipped = 0, failed = 0;
    bool fileFailed = false;  // a failure other than the filter's own error
};

// What a worker's exit code says of its file, for the report; the worker's own line is on
// standard error.
std::string meaningOfExit(int exitCode) {
    switch (exitCode) {
        case exitFilterError:
            return "the filter reported an error";
        case exitUsage:
            return "refused: the batch's options do not fit this file";
        case exitFileError:
            return "could not be read or written, or not enough memory";
        default:
            return "its run ended with exit " + std::to_string(exitCode);
    }
}

FileResult resultFor(const BatchFile& file, Clock::time_point started, FileStatus status,
                     std::optional<int> exitCode, const std::string& message) {
    // Every file mirrored today goes through the module.
    MirrorPath path = status == FileStatus::mirrored ? MirrorPath::module : MirrorPath::none;
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return {file.input, file.output, status, exitCode, message, seconds, path};
}

class Batch {
public:
    Batch(const std::vector<BatchFile>& files, const BatchCommand& command,
          const MirrorCommand& shared, Report& report)
        : files_(files),
          command_(command),
          shared_(shared),
          report_(report),
          jobs_(command.jobs > 0 ? command.jobs : coreCount()),
          budget_(shared.maxMemory ? *shared.maxMemory : availableMemory()),
          progress_(files.size(), !shared.quiet && isatty(vornErrorsDescriptor())) {}

    int run();

private:
    bool startNext();
    void start(const BatchFile& file, uint64_t need, Clock::time_point started);
    void readWorkers();
    void takeLine(Worker& worker, const std::string& line);
    void finish(Worker& worker);
    void fail(const BatchFile& file, Clock::time_point started, const std::string& subject,
              const std::string& what, std::optional<int> exitCode);
    void report(const FileResult& result);
    void showProgress();
    int summarize();

    const std::vector<BatchFile>& files_;
    const BatchCommand& command_;
    const MirrorCommand& shared_;
    Report& report_;
    size_t jobs_;
    MemoryBudget budget_;
    BatchProgress progress_;
    std::vector<Worker> workers_;
    size_t next_ = 0;
    std::optional<uint64_t> nextNeed_;
    Tally tally_;
};

int Batch::run() {
    installStopHandlers();
    while ((next_ < files_.size() && stopSignal.load() == 0) || !workers_.empty()) {
        if (int signalNumber = stopSignal.load()) {
            for (Worker& worker : workers_) {
                if (!worker.signalled) {
                    kill(worker.pid, signalNumber);
                    worker.signalled = true;
                }
            }
        }
        while (stopSignal.load() == 0 && workers_.size() < jobs_ && startNext()) {
        }
        showProgress();
        readWorkers();
    }
    return summarize();
}

// Starts the next file if the budget leaves it room, or settles it without a run; false when
// the next file has to wait, or there is none.
bool Batch::startNext() {
    if (next_ >= files_.size()) {
        return false;
    }
    const BatchFile& file = files_[next_];
    Clock::time_point started = Clock::now();
    struct stat existing = {};
    if (shared_.noClobber && lstat(file.output.c_str(), &existing) == 0) {
        if (!shared_.quiet) {
            progress_.print(skippedLine(file.output));
        }
        ++tally_.skipped;
        report(resultFor(file, started, FileStatus::skipped, exitSuccess, "exists, skipped"));
        ++next_;
        return true;
    }
    if (!nextNeed_) {
        nextNeed_ = memoryNeededFor(file.input, file.output);
    }
    if (!budget_.fits(*nextNeed_)) {
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(file.output).parent_path(), error);
    if (error) {
        fail(file, started, file.output, "its folder cannot be made: " + error.message(),
             exitFileError);
    } else {
        start(file, *nextNeed_, started);
    }
    nextNeed_.reset();
    ++next_;
    return true;
}

void Batch::start(const BatchFile& file, uint64_t need, Clock::time_point started) {
    std::vector<std::string> words = {"vorn", "mirror"};
    words.insert(words.end(), command_.fileOptions.begin(), command_.fileOptions.end());
    // The room left by the files already running: the run refuses a file that needs more.
    words.push_back("--max-memory=" + std::to_string(std::max<uint64_t>(budget_.room(), 1)));
    words.insert(words.end(), {"--", file.input, file.output});
    std::vector<char*> arguments;
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    std::string progressLines = std::string(progressLinesVariable) + "=1";
    std::string temporaryLines = std::string(temporaryLinesVariable) + "=1";
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.push_back(*entry);
    }
    environment.push_back(temporaryLines.data());
    if (progress_.shown()) {
        environment.push_back(progressLines.data());
    }
    environment.push_back(nullptr);

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        fail(file, started, file.input,
             std::string("cannot start its run: ") + std::strerror(errno), exitFileError);
        return;
    }
    const std::string cannotStart = "vorn: " + file.input + ": its run cannot start\n";
    pid_t pid = fork();
    if (pid == 0) {
        // Only what is safe between fork and exec in a process with threads.
        dup2(ends[1], STDERR_FILENO);
        int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(nothing, STDIN_FILENO);
        execve("/proc/self/exe", arguments.data(), environment.data());
        [[maybe_unused]] ssize_t said =
            write(STDERR_FILENO, cannotStart.data(), cannotStart.size());
        _exit(127);
    }
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        fail(file, started, file.input,
             std::string("cannot start its run: ") + std::strerror(errno), exitFileError);
        return;
    }
    Worker worker;
    worker.pid = pid;
    worker.errors = ends[0];
    worker.file = &file;
    worker.held = need;
    worker.progress = {file.input, "starting", 0};
    worker.started = started;
    budget_.hold(need);
    workers_.push_back(std::move(worker));
}

// Waits a moment for the workers' messages and takes what came; a signal cuts the wait short.
void Batch::readWorkers() {
    if (workers_.empty()) {
        return;
    }
    std::vector<pollfd> watched;
    for (const Worker& worker : workers_) {
        watched.push_back({worker.errors, POLLIN, 0});
    }
    if (poll(watched.data(), watched.size(), 100) <= 0) {
        return;
    }
    for (size_t i = 0; i < watched.size(); ++i) {
        if (watched[i].revents == 0) {
            continue;
        }
        Worker& worker = workers_[i];
        char buffer[4096];
        ssize_t got = read(worker.errors, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            worker.ended = true;
            continue;
        }
        worker.unread.append(buffer, size_t(got));
        for (size_t end; (end = worker.unread.find('\n')) != std::string::npos;) {
            takeLine(worker, worker.unread.substr(0, end + 1));
            worker.unread.erase(0, end + 1);
        }
    }
    for (size_t i = workers_.size(); i-- > 0;) {
        if (workers_[i].ended) {
            finish(workers_[i]);
            workers_.erase(workers_.begin() + std::ptrdiff_t(i));
        }
    }
}

void Batch::takeLine(Worker& worker, const std::string& line) {
    size_t prefix = std::strlen(progressLinePrefix);
    if (line.compare(0, prefix, progressLinePrefix) == 0) {
        size_t space = line.find(' ', prefix);
        if (space != std::string::npos) {
            worker.progress.phase = line.substr(prefix, space - prefix);
            worker.progress.percent = std::atoi(line.c_str() + space + 1);
        }
        return;
    }
    size_t temporary = std::strlen(temporaryLinePrefix);
    if (line.compare(0, temporary, temporaryLinePrefix) == 0) {
        worker.temporary = line.substr(temporary, line.size() - temporary - 1);
        return;
    }
    worker.skipped = worker.skipped || line == skippedLine(worker.file->output);
    // Once the batch is stopping, each worker's "cancelled" says nothing new.
    if (stopSignal.load() == 0) {
        progress_.print(line);
    }
}

void Batch::finish(Worker& worker) {
    if (!worker.unread.empty()) {
        takeLine(worker, worker.unread + "\n");
    }
    close(worker.errors);
    int status = 0;
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    budget_.release(worker.held);
    if (WIFSIGNALED(status) && !worker.temporary.empty()) {
        unlink(worker.temporary.c_str());  // a handler the signal never reached would have
    }
    bool stopped = stopSignal.load() != 0 &&
                   ((WIFEXITED(status) && WEXITSTATUS(status) == 130) || WIFSIGNALED(status));
    const BatchFile& file = *worker.file;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && worker.skipped) {
        ++tally_.skipped;  // its output appeared while it ran, and was left as it is
        report(
            resultFor(file, worker.started, FileStatus::skipped, exitSuccess, "exists, skipped"));
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        ++tally_.mirrored;
        report(resultFor(file, worker.started, FileStatus::mirrored, exitSuccess, ""));
    } else if (stopped) {
        // Stopped with the batch: neither mirrored nor failed, and not in the report.
    } else if (WIFEXITED(status)) {
        ++tally_.failed;
        tally_.fileFailed |= WEXITSTATUS(status) != exitFilterError;
        report(resultFor(file, worker.started, FileStatus::failed, WEXITSTATUS(status),
                         meaningOfExit(WEXITSTATUS(status))));
    } else {
        fail(file, worker.started, file.input,
             "its run was ended by signal " + std::to_string(WTERMSIG(status)), std::nullopt);
    }
}

// A file that failed where the batch itself saw it fail.
void Batch::fail(const BatchFile& file, Clock::time_point started, const std::string& subject,
                 const std::string& what, std::optional<int> exitCode) {
    progress_.print("vorn: " + subject + ": " + what + "\n");
    ++tally_.failed;
    tally_.fileFailed = true;
    report(resultFor(file, started, FileStatus::failed, exitCode, what));
}

void Batch::report(const FileResult& result) {
    if (std::optional<std::string> problem = report_.write(result)) {
        progress_.print(*problem);
    }
}

void Batch::showProgress() {
    std::vector<FileInProgress> running;
    for (const Worker& worker : workers_) {
        running.push_back(worker.progress);
    }
    progress_.show(tally_.mirrored + tally_.skipped + tally_.failed, running);
}

int Batch::summarize() {
    int signalNumber = stopSignal.load();
    std::string summary = std::to_string(tally_.mirrored) + " mirrored";
    if (tally_.skipped > 0) {
        summary += ", " + std::to_string(tally_.skipped) + " skipped";
    }
    summary += ", " + std::to_string(tally_.failed) + " failed";
    size_t settled = tally_.mirrored + tally_.skipped + tally_.failed;
    if (signalNumber != 0) {
        summary =
            "stopped: " + summary + ", " + std::to_string(files_.size() - settled) + " not done";
    }
    progress_.clear();  // the summary ends the batch: no progress line after it
    if (!shared_.quiet || tally_.failed > 0 || signalNumber != 0) {
        progress_.print("vorn: " + summary + "\n");
    }
    if (signalNumber == SIGINT) {
        return exitCancelled;
    }
    if (signalNumber != 0) {
        signal(signalNumber, SIG_DFL);
        raise(signalNumber);
    }
    if (tally_.failed == 0 && !report_.incomplete()) {
        return exitSuccess;
    }
    return tally_.fileFailed || report_.incomplete() ? exitFileError : exitFilterError;
}

}  // namespace

int runBatch(BatchCommand command, const MirrorCommand& shared) {
    if (!command.fileList.empty()) {
        command.listedInputs = readFileList(command.fileList, command.nullSeparated);
        if (command.listedInputs.empty() && command.inputs.empty()) {
            throw Failure{exitUsage, listSubject(command.fileList), "names no file"};
        }
    }
    std::vector<BatchFile> files =
        filesOfShard(planBatch(command, shared.write), {command.shardIndex, command.shardCount});
    Report report(command.reportFile);
    makeOutputFolder(command);
    return Batch(files, command, shared, report).run();
}
