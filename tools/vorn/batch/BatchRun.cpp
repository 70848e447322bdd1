#include "batch/BatchRun.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <list>
#include <optional>

#include "OpenFile.h"
#include "batch/BatchPlan.h"
#include "batch/BatchProgress.h"
#include "batch/FileList.h"
#include "batch/FolderBeneath.h"
#include "batch/MemoryBudget.h"
#include "batch/PoolGrowth.h"
#include "batch/Report.h"
#include "batch/Shards.h"
#include "batch/Worker.h"
#include "batch/WorkerProtocol.h"
#include "cli/LibraryMessages.h"
#include "cli/Messages.h"
#include "output/OutputFile.h"
#include "plan/MemorySize.h"

extern char** environ;

namespace {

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

// True for an input the batch cannot size before it is read: a pipe, a device, standard input
// of a kind. Only its kind is looked at, never its contents.
bool isStream(const std::string& input) {
    struct stat file = {};
    return stat(input.c_str(), &file) == 0 && !S_ISREG(file.st_mode);
}

// The file's output folder, opened beneath the batch's folder without following a link, made
// where missing when make is set. Throws Failure.
int outputFolderOf(const BatchFile& file, bool make) {
    int root = open(file.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        throw Failure{exitFileError, file.output,
                      "its folder " + file.root + " cannot be opened: " + causeOf(errno)};
    }
    try {
        int folder = openFolderBeneath(root, file.root, file.outputFolder, make, file.output);
        close(root);
        return folder;
    } catch (const Failure&) {
        close(root);
        throw;
    }
}

// The file a name in a folder leads to, if any, not followed if a link.
std::optional<struct stat> fileIn(int folder, const std::string& name) {
    struct stat file = {};
    if (fstatat(folder, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return file;
}

// For a worker that died before it said its output was in place: removes the temporary file the
// batch named, that name alone, in the file's output folder found again as it was found for the
// worker, no link followed; and tells whether the output was put in place after all, between
// the rename and the word that did not come: no temporary left, and another file at the
// output's name than there was before the worker had it.
bool removeTemporaryOf(const BatchFile& file, const std::string& temporaryName,
                       const std::optional<struct stat>& outputBefore) {
    try {
        int folder = outputFolderOf(file, false);
        bool renamed = unlinkat(folder, temporaryName.c_str(), 0) != 0 && errno == ENOENT;
        std::optional<struct stat> output = fileIn(folder, file.outputName);
        close(folder);
        return renamed && output && !(outputBefore && sameFile(*output, *outputBefore));
    } catch (const Failure&) {
        // The folder has gone, or a link has taken its place: there is nothing of ours to remove.
        return false;
    }
}

// A worker process, and the file it has in hand if any.
struct Worker {
    pid_t pid = -1;
    int channel = -1;  // the batch's end of the socket pair
    bool ended = false;
    bool signalled = false;
    bool released = false;  // told that no file will come
    bool retiring = false;  // it said it takes no more files
    const BatchFile* file = nullptr;
    std::string temporaryName;  // chosen by the batch: the one name it removes, in the file's
                                // output folder found again as it was given to the worker
    double startedAt = 0;       // the process's start, in the batch's seconds
    bool reported = false;      // it has sent a record
    std::chrono::steady_clock::time_point ready;    // when it sent its first record
    std::chrono::steady_clock::time_point started;  // the file's
    uint64_t held = 0;
    std::optional<uint64_t> waitingNeed;      // reported; the run waits for room
    bool committed = false;                   // the output is in place
    std::optional<struct stat> outputBefore;  // the file at the output's name when it was given
    std::string unshown;                      // text of a line still to come
    std::string lastLine;
    FileInProgress progress;
};

struct Tally {
    size_t mirrored = 0, skipped = 0, failed = 0;
    bool fileFailed = false;  // a failure other than the filter's own error
};

class Batch {
public:
    Batch(const std::vector<BatchFile>& files, const BatchCommand& command,
          const MirrorCommand& shared, Report& report)
        : files_(files),
          command_(command),
          shared_(shared),
          report_(report),
          jobs_(command.jobs > 0 ? size_t(command.jobs) : size_t(coreCount())),
          budget_(shared.maxMemory ? *shared.maxMemory : availableMemory()),
          progress_(files.size(), !shared.quiet && isatty(vornErrorsDescriptor())),
          growing_(command.jobs == 0),
          growth_(jobs_) {}

    int run();

private:
    bool startNext();
    Worker* workerForNextFile();
    Worker* startWorker();
    bool giveFile(Worker& worker, const BatchFile& file);
    void giveRoom();
    void releaseIdleWorkers();
    void readWorkers();
    void take(Worker& worker, const WorkerRecord& record);
    void show(Worker& worker, const std::string& text);
    void workerEnded(Worker& worker);
    void endFile(Worker& worker, const WorkerResult& result, bool endedBySignal = false);
    void fail(const BatchFile& file, const Failure& failure);
    void fileEnded(const BatchFile& file, const WorkerResult& result, bool endedBySignal = false);
    void showProgress();
    double secondsSinceStart() const;
    size_t workersAllowed() const;
    void watchFilesInHand();
    int summarize();

    const std::vector<BatchFile>& files_;
    const BatchCommand& command_;
    const MirrorCommand& shared_;
    Report& report_;
    size_t jobs_;
    MemoryBudget budget_;
    BatchProgress progress_;
    bool growing_;  // --jobs not given: as many as the work keeps busy, one per core at most
    PoolGrowth growth_;
    std::chrono::steady_clock::time_point begun_ = std::chrono::steady_clock::now();
    std::list<Worker> workers_;
    size_t next_ = 0;
    Tally tally_;
};

int Batch::run() {
    installStopHandlers();
    for (;;) {
        int signalNumber = stopSignal.load();
        if (signalNumber != 0) {
            for (Worker& worker : workers_) {
                if (!worker.signalled) {
                    kill(worker.pid, signalNumber);
                    worker.signalled = true;
                }
            }
        }
        while (signalNumber == 0 && startNext()) {
        }
        giveRoom();
        releaseIdleWorkers();
        workers_.remove_if([](const Worker& worker) { return worker.ended; });
        if (workers_.empty() && (signalNumber != 0 || next_ >= files_.size())) {
            break;
        }
        showProgress();
        watchFilesInHand();
        readWorkers();
    }
    return summarize();
}

double Batch::secondsSinceStart() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun_).count();
}

// --jobs where it was given; by default, as many as PoolGrowth.h finds the work keeps busy.
size_t Batch::workersAllowed() const { return growing_ ? growth_.allowed() : jobs_; }

// The pool grows at once when its files run longer than a worker's start-up, counted from
// when the worker was ready.
void Batch::watchFilesInHand() {
    auto now = std::chrono::steady_clock::now();
    for (const Worker& worker : workers_) {
        if (worker.file != nullptr && worker.reported) {
            auto from = std::max(worker.started, worker.ready);
            growth_.fileRunsFor(std::chrono::duration<double>(now - from).count());
        }
    }
}

// Gives the next file to a worker, or settles it without one; false when the next file has to
// wait, or there is none.
bool Batch::startNext() {
    if (next_ >= files_.size()) {
        return false;
    }
    const BatchFile& file = files_[next_];
    struct stat existing = {};
    if (shared_.noClobber && lstat(file.output.c_str(), &existing) == 0) {
        std::string line = skippedLine(file.output);
        if (!shared_.quiet) {
            progress_.print(line);
        }
        fileEnded(file, {exitSuccess, "skipped", 0, "", line.substr(0, line.size() - 1)});
        ++next_;
        return true;
    }
    // A stream is held at the whole room until its run has read it and knows its need.
    if (isStream(file.input) && !budget_.fits(budget_.limit())) {
        return false;
    }
    Worker* worker = workerForNextFile();
    if (worker == nullptr) {
        return false;
    }
    ++next_;
    if (!giveFile(*worker, file)) {
        worker->file = nullptr;
    }
    return true;
}

// An idle worker, else a new one while fewer run than are allowed; nullptr when the file must
// wait.
Worker* Batch::workerForNextFile() {
    for (Worker& worker : workers_) {
        if (!worker.ended && worker.file == nullptr && !worker.released && !worker.retiring) {
            return &worker;
        }
    }
    size_t running =
        size_t(std::count_if(workers_.begin(), workers_.end(), [](const Worker& worker) {
            return !worker.ended && !worker.retiring;
        }));
    return running < workersAllowed() ? startWorker() : nullptr;
}

// A new worker: this very program, given its end of a socket pair as descriptor 3. It dies
// with the batch, should the batch be killed outright.
Worker* Batch::startWorker() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        return nullptr;
    }
    std::string channelEntry = std::string(workerChannelVariable) + "=3";
    // The workers share the cores: libvips in each starts its share of threads, not one per
    // core, unless the user said how many.
    size_t running = std::max<size_t>(1, std::min(jobs_, files_.size()));
    std::string threadsEntry =
        "VIPS_CONCURRENCY=" + std::to_string(std::max<size_t>(1, size_t(coreCount()) / running));
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.push_back(*entry);
    }
    environment.push_back(channelEntry.data());
    if (std::getenv("VIPS_CONCURRENCY") == nullptr) {
        environment.push_back(threadsEntry.data());
    }
    environment.push_back(nullptr);
    char name[] = "vorn";
    char* arguments[] = {name, nullptr};
    pid_t batch = getpid();
    int errors = vornErrorsDescriptor();
    pid_t pid = fork();
    if (pid == 0) {
        // Only what is safe between fork and exec in a process with threads.
        if (ends[1] == 3) {
            fcntl(3, F_SETFD, 0);
        } else {
            dup2(ends[1], 3);
        }
        int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(nothing, STDIN_FILENO);
        if (errors >= 0) {
            dup2(errors, STDERR_FILENO);  // where a sanitizer's report goes
        }
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() == batch) {
            execve("/proc/self/exe", arguments, environment.data());
        }
        _exit(127);
    }
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return nullptr;
    }
    Worker worker;
    worker.pid = pid;
    worker.channel = ends[0];
    worker.startedAt = secondsSinceStart();
    workers_.push_back(std::move(worker));
    return &workers_.back();
}

// Opens the file's output folder beneath the batch's folder and sends the file to the worker;
// false, the file failed, when that cannot be done.
bool Batch::giveFile(Worker& worker, const BatchFile& file) {
    worker.file = &file;
    worker.started = std::chrono::steady_clock::now();
    int folder;
    try {
        folder = outputFolderOf(file, !command_.inPlace);
    } catch (const Failure& failure) {
        fail(file, failure);
        return false;
    }
    worker.temporaryName = newTemporaryName();
    worker.outputBefore = fileIn(folder, file.outputName);
    WorkerRecord job{'J',
                     {worker.temporaryName, file.outputName, command_.inPlace ? "1" : "0",
                      progress_.shown() ? "1" : "0", "mirror"},
                     folder};
    job.fields.insert(job.fields.end(), command_.fileOptions.begin(), command_.fileOptions.end());
    job.fields.insert(job.fields.end(), {"--max-memory=" + std::to_string(budget_.limit()), "--",
                                         file.input, file.output});
    bool sent = sendRecord(worker.channel, job);
    close(folder);  // the worker has its own: the batch holds no descriptor per file
    if (!sent) {
        fail(file, Failure{exitFileError, file.input, "its run cannot start"});
        return false;
    }
    worker.held = isStream(file.input) ? budget_.limit() : 0;
    budget_.hold(worker.held);
    worker.waitingNeed.reset();
    worker.committed = false;
    worker.lastLine.clear();
    worker.progress = {file.input, "starting", 0};
    return true;
}

// Lets the runs that wait for room go, in the order of their files, while the budget has it.
void Batch::giveRoom() {
    for (;;) {
        Worker* first = nullptr;
        for (Worker& worker : workers_) {
            if (worker.waitingNeed && !worker.ended &&
                (first == nullptr || worker.file < first->file)) {
                first = &worker;
            }
        }
        if (first == nullptr || !budget_.fits(*first->waitingNeed)) {
            return;
        }
        first->held = *first->waitingNeed;
        budget_.hold(first->held);
        first->waitingNeed.reset();
        sendRecord(first->channel, {'G', {}});
    }
}

// Workers that will get no more files are told so, and end.
void Batch::releaseIdleWorkers() {
    bool noMore = next_ >= files_.size() || stopSignal.load() != 0;
    for (Worker& worker : workers_) {
        if (noMore && worker.file == nullptr && !worker.released && !worker.ended) {
            shutdown(worker.channel, SHUT_WR);
            worker.released = true;
        }
    }
}

// Waits a moment for the workers' records and takes every one that came; a signal cuts the
// wait short.
void Batch::readWorkers() {
    std::vector<pollfd> watched;
    std::vector<Worker*> watchedWorkers;
    for (Worker& worker : workers_) {
        if (!worker.ended) {
            watched.push_back({worker.channel, POLLIN, 0});
            watchedWorkers.push_back(&worker);
        }
    }
    // While the pool may still grow, a file that runs long is looked at soon.
    bool mayGrow = workersAllowed() < jobs_ && next_ < files_.size();
    if (watched.empty() || poll(watched.data(), watched.size(), mayGrow ? 10 : 100) <= 0) {
        return;
    }
    for (size_t i = 0; i < watched.size(); ++i) {
        if (watched[i].revents == 0) {
            continue;
        }
        Worker& worker = *watchedWorkers[i];
        WorkerRecord record;
        Received received;
        while ((received = takeRecord(worker.channel, &record, false)) == Received::record) {
            take(worker, record);
        }
        if (received == Received::closed) {
            workerEnded(worker);
        }
    }
}

void Batch::take(Worker& worker, const WorkerRecord& record) {
    const std::vector<std::string>& fields = record.fields;
    if (record.descriptor >= 0) {
        close(record.descriptor);  // a worker sends none
    }
    if (!worker.reported) {
        worker.reported = true;
        worker.ready = std::chrono::steady_clock::now();
        growth_.workerReady(worker.startedAt, secondsSinceStart());
    }
    if (worker.file == nullptr) {
        return;
    }
    if (record.kind == 'N' && fields.size() == 1) {
        budget_.release(worker.held);  // a stream's whole room, now that its need is known
        worker.held = 0;
        worker.waitingNeed = std::min(std::strtoull(fields[0].c_str(), nullptr, 10),
                                      static_cast<unsigned long long>(budget_.limit()));
    } else if (record.kind == 'P' && fields.size() == 2) {
        worker.progress.phase = fields[0];
        worker.progress.percent = std::atoi(fields[1].c_str());
    } else if (record.kind == 'M' && fields.size() == 1) {
        show(worker, fields[0]);
    } else if (record.kind == 'C') {
        worker.committed = true;
    } else if (record.kind == 'R') {
        worker.retiring = true;
    } else if (record.kind == 'D') {
        WorkerResult result = resultOf(record);
        endFile(worker, result);
    }
}

// Passes a run's text on, whole lines at a time, above the progress line.
void Batch::show(Worker& worker, const std::string& text) {
    worker.unshown += text;
    for (size_t end; (end = worker.unshown.find('\n')) != std::string::npos;) {
        std::string line = worker.unshown.substr(0, end + 1);
        worker.unshown.erase(0, end + 1);
        worker.lastLine = line.substr(0, line.size() - 1);
        // Once the batch is stopping, each worker's "cancelled" says nothing new.
        if (stopSignal.load() == 0) {
            progress_.print(line);
        }
    }
}

// The worker has gone: a file in hand without its result was ended with it. The temporary
// file the batch named is removed, by that name in the folder the batch opened, unless the
// output was put in place already.
void Batch::workerEnded(Worker& worker) {
    worker.ended = true;
    close(worker.channel);
    int status = 0;
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (worker.file == nullptr) {
        return;
    }
    if (!worker.unshown.empty()) {
        show(worker, "\n");
    }
    if (!worker.committed) {
        worker.committed =
            removeTemporaryOf(*worker.file, worker.temporaryName, worker.outputBefore);
    }
    bool stopped =
        stopSignal.load() != 0 &&
        ((WIFEXITED(status) && WEXITSTATUS(status) == exitCancelled) || WIFSIGNALED(status));
    std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - worker.started;
    if (worker.committed) {
        // Which way it went died with the worker.
        endFile(worker, {exitSuccess, "mirrored", seconds.count(), "", worker.lastLine});
    } else if (stopped) {
        endFile(worker, {exitCancelled, "cancelled", seconds.count(), "", ""});
    } else if (WIFSIGNALED(status)) {
        std::string what = "its run was ended by signal " + std::to_string(WTERMSIG(status));
        std::string line = oneLineMessage(worker.file->input, what);
        progress_.print(line);
        endFile(worker,
                {exitFileError, "failed", seconds.count(), "", line.substr(0, line.size() - 1)},
                true);
    } else {
        int code = WIFEXITED(status) && WEXITSTATUS(status) != 0 ? WEXITSTATUS(status)
                                                                 : int(exitFileError);
        endFile(worker, {code, "failed", seconds.count(), "", worker.lastLine});
    }
}

// The file in the worker's hand has its result: its room and its folder go.
void Batch::endFile(Worker& worker, const WorkerResult& result, bool endedBySignal) {
    budget_.release(worker.held);
    worker.held = 0;
    worker.waitingNeed.reset();
    const BatchFile& file = *worker.file;
    worker.file = nullptr;
    growth_.fileEnded(secondsSinceStart());
    fileEnded(file, result, endedBySignal);
}

void Batch::fail(const BatchFile& file, const Failure& failure) {
    std::string line = oneLineMessage(failure.subject, failure.what);
    progress_.print(line);
    fileEnded(file, {failure.exitCode, "failed", 0, "", line.substr(0, line.size() - 1)});
}

// The status of a file the batch settles, as the report names it; none for a file stopped with
// the batch, which is neither mirrored nor failed.
std::optional<FileStatus> reportedStatus(const std::string& status) {
    if (status == "mirrored") {
        return FileStatus::mirrored;
    }
    if (status == "skipped") {
        return FileStatus::skipped;
    }
    if (status == "failed") {
        return FileStatus::failed;
    }
    return std::nullopt;
}

// The one place where every file of the batch is settled, whatever settled it: a worker's
// result, the batch's own refusal, the worker's death. It is counted, and its line written to
// the report.
void Batch::fileEnded(const BatchFile& file, const WorkerResult& result, bool endedBySignal) {
    std::optional<FileStatus> status = reportedStatus(result.status);
    if (!status) {
        return;
    }
    switch (*status) {
        case FileStatus::mirrored:
            ++tally_.mirrored;
            break;
        case FileStatus::skipped:
            ++tally_.skipped;
            break;
        case FileStatus::failed:
            ++tally_.failed;
            tally_.fileFailed |= result.exitCode != exitFilterError;
            break;
    }
    std::optional<int> exitCode;
    if (!endedBySignal) {
        exitCode = result.exitCode;
    }
    FileResult reported{file.input,     file.output,           *status, exitCode, result.message,
                        result.seconds, pathNamed(result.path)};
    if (std::optional<std::string> problem = report_.write(reported)) {
        progress_.print(*problem);
    }
}

void Batch::showProgress() {
    std::vector<FileInProgress> running;
    for (const Worker& worker : workers_) {
        if (worker.file != nullptr) {
            running.push_back(worker.progress);
        }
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
    if (!shared_.quiet) {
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
    PlannedBatch planned = planBatch(command, shared.write);
    checkReportPlace(command, planned.files);
    Shard shard{command.shardIndex, command.shardCount};
    std::vector<BatchFile> files = filesOfShard(std::move(planned.files), shard);
    Report report(command.reportFile);
    makeOutputFolder(command);
    if (!shared.quiet) {
        for (const std::string& line : planned.leftOut) {
            std::fputs(line.c_str(), vornErrors());
        }
    }
    for (const BatchFile& leftOut : filesOfShard(std::move(planned.listedLeftOut), shard)) {
        FileResult skipped{leftOut.input, "", FileStatus::skipped, exitSuccess,
                           "left out: not named as an image vorn reads"};
        if (std::optional<std::string> problem = report.write(skipped)) {
            std::fputs(problem->c_str(), vornErrors());
        }
    }
    return Batch(files, command, shared, report).run();
}
