/*
 * Redraws one progress line on vorn's error stream, or hands the figures to a sink. The
 * constructor settles which, from the sink set by then, and a sink takes precedence over the
 * terminal.
 */
#include "cli/ProgressBar.h"

#include <unistd.h>

#include <cstdio>

#include "cli/LibraryMessages.h"

namespace {

constexpr int barWidth = 40;

ProgressSink currentSink = nullptr;

}  // namespace

void sendProgressTo(ProgressSink sink) { currentSink = sink; }

ProgressBar::ProgressBar(bool wanted)
    : shown_(wanted && isatty(vornErrorsDescriptor()) != 0),
      sink_(wanted ? currentSink : nullptr) {}

void ProgressBar::end() {
    std::lock_guard<std::mutex> lock(drawing_);
    if (drawn_) {
        std::fputc('\n', vornErrors());
        drawn_ = false;
    }
    // A later update draws nothing, and the destructor's second end() adds no newline.
    shown_ = false;
}

void ProgressBar::update(const char* phase, int percent, const std::string& detail) {
    std::lock_guard<std::mutex> lock(drawing_);
    // A change in detail alone is not drawn.
    if ((!shown_ && sink_ == nullptr) || (percent == lastPercent_ && lastPhase_ == phase)) {
        return;
    }
    lastPhase_ = phase;
    lastPercent_ = percent;
    if (sink_ != nullptr) {
        sink_(phase, percent);
        return;
    }
    // Rounds down: 37 percent fills 37 * 40 / 100 = 14 cells.
    int filled = percent * barWidth / 100;
    char bar[barWidth + 1];
    for (int i = 0; i < barWidth; ++i) {
        bar[i] = i < filled ? '#' : '.';
    }
    bar[barWidth] = '\0';
    // Padded, so that a shorter line covers all of a longer one before it.
    std::fprintf(vornErrors(), "\r%-9s [%s] %3d%% %-22s", phase, bar, percent, detail.c_str());
    std::fflush(vornErrors());
    drawn_ = true;
}
