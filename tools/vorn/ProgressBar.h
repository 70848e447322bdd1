// A progress bar on standard error, drawn from the filter's progress reports, only when
// standard error is a terminal: on a pipe or in a file it prints nothing.
#pragma once

#include <cstdint>

class ProgressBar {
public:
    ProgressBar();
    ~ProgressBar();  // ends the bar's line
    void update(int32_t done, int32_t total);

private:
    bool shown_;
    bool drawn_ = false;
    int lastPercent_ = -1;
};
