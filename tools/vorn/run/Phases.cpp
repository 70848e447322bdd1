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

std::atomic<const char*> temporaryFile{nullptr};
std::atomic<Phase> currentPhase{Phase::starting};
std::atomic<bool> cancelled{false};
static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<Phase>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

void onSignal(int signalNumber) {
    if (signalNumber == SIGINT && currentPhase.load() == Phase::filtering && !cancelled.load()) {
        cancelled.store(true);
        return;
    }
    removeTemporaryFile();
    if (signalNumber == SIGINT) {
        _exit(130);
    }
    // Die of the signal itself, as whoever sent it expects; it is delivered on return.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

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
        case Phase::starting:
            break;
    }
    return "starting";
}

// True when VORN_TEST_HOOK is ACTION:PHASE for this action and phase.
bool hookAsks(const char* action, Phase phase) {
    const char* hook = std::getenv("VORN_TEST_HOOK");
    return hook != nullptr && std::string(hook) == std::string(action) + ":" + nameOf(phase);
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
    static std::atomic<bool> paused{false};
    if (!hookAsks("pause", phase) || paused.exchange(true)) {
        return;
    }
    std::fprintf(vornErrors(), "vorn: paused while %s\n", nameOf(phase));
    std::fflush(vornErrors());
    // Polled, not awaited: the signal may be handled by another thread.
    const timespec tick = {0, 10 * 1000 * 1000};
    while (!cancelled.load()) {
        nanosleep(&tick, nullptr);
    }
}

void outputWritten(const std::string& file) {
    struct stat written = {};
    if (hookAsks("damage-output", Phase::writing) && stat(file.c_str(), &written) == 0) {
        (void)!truncate(file.c_str(), written.st_size / 2);
    }
}

bool cancelRequested() { return cancelled.load(); }

void setTemporaryFile(const char* path) { temporaryFile.store(path); }

void discardTemporaryFile(const std::string& path) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        leftBehind() += "; the unfinished output " + path + " is left: it cannot be removed (" +
                        std::strerror(errno) + ")";
    }
    setTemporaryFile(nullptr);
}

std::string temporaryFilesLeftBehind() { return leftBehind(); }

void removeTemporaryFile() {
    if (const char* path = temporaryFile.load()) {
        unlink(path);
    }
}
