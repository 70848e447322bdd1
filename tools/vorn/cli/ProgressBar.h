// A progress bar on standard error, one line redrawn through a run's phases (reading,
// mirroring, writing), only when standard error is a terminal: on a pipe or in a file it
// prints nothing. Reports may come from libvips's worker threads. A batch's worker instead
// hands each new figure to the sink it set, which sends it to the batch.
#pragma once

#include <mutex>
#include <string>

// Where every new figure of the bars made from now on goes; nullptr for a bar on the terminal.
using ProgressSink = void (*)(const char* phase, int percent);
void sendProgressTo(ProgressSink sink);

class ProgressBar {
public:
    explicit ProgressBar(bool wanted = true);
    ~ProgressBar() { end(); }
    // Ends the bar's line, so that a message after it starts a line of its own.
    void end();
    // Shows phase at percent, with detail after the figure, e.g. "(3 of 6 tiles)".
    void update(const char* phase, int percent, const std::string& detail = "");

private:
    bool shown_;
    ProgressSink sink_;
    bool drawn_ = false;
    std::string lastPhase_;
    int lastPercent_ = -1;
    std::mutex drawing_;
};
