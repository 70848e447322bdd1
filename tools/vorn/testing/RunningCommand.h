// The vorn command started as a child process that the test can talk to while it runs: read
// its standard error line by line, send it a signal, and collect its exit and peak memory.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class RunningCommand {
public:
    // Starts vorn in folder with the arguments and extra NAME=VALUE environment entries.
    RunningCommand(const std::string& folder, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment = {});
    ~RunningCommand();

    // Reads standard error up to and including the next line; "" once it has ended.
    std::string nextErrorLine();
    // The same, or "" when no whole line comes within the time.
    std::string nextErrorLineWithin(int milliseconds);
    void signal(int signalNumber);
    // Waits for the end; the rest of standard error is kept in remainingErrors().
    void wait();

    pid_t pid() const { return pid_; }
    bool exited() const;
    int exitCode() const;
    bool killedBy(int signalNumber) const;
    long peakKilobytes() const { return peakKilobytes_; }
    const std::string& remainingErrors() const { return remaining_; }

private:
    pid_t pid_ = -1;
    int errors_ = -1;
    std::string buffered_;
    std::string remaining_;
    int status_ = 0;
    bool waited_ = false;
    long peakKilobytes_ = 0;
};
