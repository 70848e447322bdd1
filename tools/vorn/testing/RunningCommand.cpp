/*
 * Starts the vorn command by fork and exec with its standard error on a pipe, and reads that pipe
 * while the child runs. The line readers share one buffer, so bytes that arrive after a newline
 * wait there for the next call. wait() drains the pipe into the remaining text before it reaps the
 * child, and the exit queries decode the status it stores. The destructor kills and reaps a child
 * that was not waited for.
 */
#include "testing/RunningCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

RunningCommand::RunningCommand(const std::string& folder, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment) {
    // Everything the child needs is made before fork: after it, only exec-safe calls.
    std::vector<std::string> words = {VORN_COMMAND};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // The caller's entries go ahead of the inherited ones, so a lookup that takes the first match
    // finds them.
    std::vector<std::string> entries = environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.push_back(*entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // Close-on-exec, so that only standard error carries the pipe into vorn: a copy left open
    // would pass on to every process vorn starts and keep the pipe open after vorn ends.
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(nothing, STDIN_FILENO);
        dup2(nothing, STDOUT_FILENO);
        // dup2 leaves close-on-exec off on the copy, so the standard descriptors survive the exec
        // while the originals close.
        dup2(pipeEnds[1], STDERR_FILENO);
        if (chdir(folder.c_str()) == 0) {
            execve(argv[0], argv.data(), envp.data());
        }
        // _exit skips the exit handlers and stdio buffers the child has inherited from the test
        // process.
        _exit(127);
    }
    // While the parent held this write end, a read would never see the end of the pipe.
    close(pipeEnds[1]);
    errors_ = pipeEnds[0];
}

RunningCommand::~RunningCommand() {
    if (pid_ > 0 && !waited_) {
        kill(pid_, SIGKILL);
        wait();
    }
    if (errors_ >= 0) {
        close(errors_);
    }
}

std::string RunningCommand::nextErrorLine() {
    for (;;) {
        size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end + 1);
            buffered_.erase(0, end + 1);
            return line;
        }
        char chunk[256];
        ssize_t got = read(errors_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // At the end, or on a read error, an unterminated tail is handed out once; the next call
        // then returns "".
        if (got <= 0) {
            std::string rest = buffered_;
            buffered_.clear();
            return rest;
        }
        buffered_.append(chunk, size_t(got));
    }
}

std::string RunningCommand::nextErrorLineWithin(int milliseconds) {
    pollfd readable = {errors_, POLLIN, 0};
    if (buffered_.find('\n') == std::string::npos && poll(&readable, 1, milliseconds) <= 0) {
        return "";
    }
    return nextErrorLine();
}

void RunningCommand::signal(int signalNumber) { kill(pid_, signalNumber); }

void RunningCommand::wait() {
    // Draining comes first, because a child blocked on a full pipe would never exit.
    for (std::string line; !(line = nextErrorLine()).empty();) {
        remaining_ += line;
    }
    rusage usage = {};
    while (wait4(pid_, &status_, 0, &usage) < 0 && errno == EINTR) {
    }
    peakKilobytes_ = usage.ru_maxrss;
    waited_ = true;
}

bool RunningCommand::exited() const { return WIFEXITED(status_); }
int RunningCommand::exitCode() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
bool RunningCommand::killedBy(int signalNumber) const {
    return WIFSIGNALED(status_) && WTERMSIG(status_) == signalNumber;
}
