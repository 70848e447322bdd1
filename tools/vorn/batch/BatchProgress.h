// A batch's progress on standard error: how many files are done of how many, and the phase of
// each file being mirrored, as one line redrawn, only on a terminal. Messages go above it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct FileInProgress {
    std::string name;
    std::string phase;  // "starting", "reading", "mirroring", "writing"
    int percent = 0;
};

class BatchProgress {
public:
    BatchProgress(size_t total, bool shown);
    ~BatchProgress();  // takes the line away
    BatchProgress(const BatchProgress&) = delete;
    BatchProgress& operator=(const BatchProgress&) = delete;

    bool shown() const { return shown_; }
    void show(size_t done, const std::vector<FileInProgress>& running);
    // Prints one line of text (ending in a newline) above the progress line.
    void print(const std::string& line);
    // Takes the progress line away until the next show().
    void clear();

private:
    size_t total_;
    bool shown_;
    std::string drawn_;
};
