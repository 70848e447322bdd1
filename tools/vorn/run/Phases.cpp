#include "run/Phases.h"

#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <thread>

#include "cli/LibraryMessages.h"

namespace {

std::atomic<int> temporaryFolder{AT_FDCWD};
std::atomic<const char*> temporaryFile{nullptr};
std::atomic<Phase> currentPhase{Phase::starting};
std::atomic<bool> cancelled{false};
std::atomic<bool> committing{false};
std::atomic<int> signalAfterCommit{0};
std::atomic<bool> resumed{false};
std::atomic<unsigned> pausedPhases{0};  // the test hook pauses once a phase, each run
void (*commitListener)() = nullptr;
static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<Phase>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// The input of the run, for a test hook meant for one input only.
std::string& runInput() {
    static std::string input;
    return input;
}

void stopBySignal(int signalNumber) {
    removeTemporaryFile();
    if (signalNumber == SIGINT) {
        _exit(130);
    }
    // Die of the signal itself, as whoever sent it expects; it is delivered on return.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void onSignal(int signalNumber) {
    if (signalNumber == SIGINT && currentPhase.load() == Phase::filtering && !cancelled.load()) {
        cancelled.store(true);
        return;
    }
    if (committing.load()) {
        signalAfterCommit.store(signalNumber);
        return;
    }
    stopBySignal(signalNumber);
}

void onResume(int) { resumed.store(true); }

std::string& leftBehind() {
    static std::string notes;
    return notes;
}

const char* nameOf(Phase phase) {
    switch (phase) {
        case Phase::reading:
            return "reading";
        case Phase::filtering:
            return "filtering";
        case Phase::writing:
            return "writing";
        case Phase::committed:
            return "committed";
        case Phase::starting:
            break;
    }
    return "starting";
}

// True when VORN_TEST_HOOK is ACTION:PHASE, or ACTION:PHASE:INPUT for this run's input.
bool hookAsks(const char* action, Phase phase) {
    const char* hook = std::getenv("VORN_TEST_HOOK");
    if (hook == nullptr) {
        return false;  // asked on every row written: no words are made for nothing
    }
    std::string asked = std::string(action) + ":" + nameOf(phase);
    return hook == asked || hook == asked + ":" + runInput();
}

// Waits, polled rather than awaited since the signal may be handled by another thread, until
// the filter is cancelled or, with resumable, SIGUSR1 comes.
void waitForSignal(bool resumable) {
    const timespec tick = {0, 10 * 1000 * 1000};
    while (!cancelled.load() && !(resumable && resumed.exchange(false))) {
        nanosleep(&tick, nullptr);
    }
}

}  // namespace

void installSignalHandlers() {
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&action.sa_mask, signalNumber);
    }
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signalNumber, &action, nullptr);
    }
    // A reader that goes away makes the write fail with EPIPE, reported like any write error.
    signal(SIGPIPE, SIG_IGN);
    // So does a write past the file size limit, with EFBIG, instead of killing the run.
    signal(SIGXFSZ, SIG_IGN);
    const char* hook = std::getenv("VORN_TEST_HOOK");
    if (hook != nullptr && std::strncmp(hook, "hold:", 5) == 0) {
        signal(SIGUSR1, onResume);
    }
}

void beginRun(const std::string& input) {
    currentPhase.store(Phase::starting);
    cancelled.store(false);
    pausedPhases.store(0);
    leftBehind().clear();
    runInput() = input;
}

void enterPhase(Phase phase) {
    currentPhase.store(phase);
    if (hookAsks("fail-memory", phase)) {
        throw std::bad_alloc();
    }
    if (hookAsks("fail-glib-memory", phase)) {
        std::thread([] { g_error("gmem.c:112: failed to allocate 1048576 bytes"); }).join();
    }
}

void reachedProgress(Phase phase) {
    if (hookAsks("abort", phase)) {
        std::abort();
    }
    bool holding = hookAsks("hold", phase);
    unsigned phaseBit = 1u << unsigned(phase);
    if ((!holding && !hookAsks("pause", phase)) || (pausedPhases.fetch_or(phaseBit) & phaseBit)) {
        return;
    }
    resumed.store(false);  // a SIGUSR1 from before the pause is none for it
    std::fprintf(vornErrors(), "vorn: paused while %s\n", nameOf(phase));
    std::fflush(vornErrors());
    waitForSignal(holding);
}

void outputWritten(const std::string& file) {
    struct stat written = {};
    if (hookAsks("damage-output", Phase::writing) && stat(file.c_str(), &written) == 0) {
        (void)!truncate(file.c_str(), written.st_size / 2);
    }
}

bool testHookAsks(const char* action) { return hookAsks(action, currentPhase.load()); }

bool cancelRequested() { return cancelled.load(); }

void setTemporaryFile(int folder, const char* name) {
    temporaryFile.store(nullptr);  // never a name with another's folder
    temporaryFolder.store(folder);
    temporaryFile.store(name);
}

void discardTemporaryFile(int folder, const std::string& name, const std::string& shown) {
    if (unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
        leftBehind() += "; the unfinished output " + shown + " is left: it cannot be removed (" +
                        std::strerror(errno) + ")";
    }
    setTemporaryFile(AT_FDCWD, nullptr);
}

std::string temporaryFilesLeftBehind() { return leftBehind(); }

void removeTemporaryFile() {
    if (const char* name = temporaryFile.load()) {
        unlinkat(temporaryFolder.load(), name, 0);
    }
}

void beginCommit() { committing.store(true); }

void outputCommitted() {
    if (testHookAsks("die-unsaid")) {
        raise(SIGKILL);  // the output is in place, and nobody was told
    }
    if (commitListener != nullptr) {
        commitListener();
    }
}

void endCommit() {
    committing.store(false);
    if (int signalNumber = signalAfterCommit.exchange(0)) {
        stopBySignal(signalNumber);
    }
    reachedProgress(Phase::committed);
}

void setCommitListener(void (*listener)()) { commitListener = listener; }
