/*
 * Redraws a single line on standard error whenever the whole percentage changes; destruction ends
 * that line only if one was drawn.
 */
#include "ProgressBar.h"

#include <unistd.h>

#include <cstdio>

namespace {

constexpr int barWidth = 40;

}  // namespace

ProgressBar::ProgressBar() : shown_(isatty(STDERR_FILENO) != 0) {}

ProgressBar::~ProgressBar() {
    if (drawn_) {
        std::fputc('\n', stderr);
    }
}

void ProgressBar::update(int32_t done, int32_t total) {
    if (!shown_ || total <= 0) {
        return;
    }
    // Multiplied in 64 bits, since done * 100 would overflow 32 bits above 21,474,836.
    int percent = int(int64_t(done) * 100 / total);
    if (percent == lastPercent_) {
        return;
    }
    lastPercent_ = percent;
    int filled = percent * barWidth / 100;
    char bar[barWidth + 1];
    for (int i = 0; i < barWidth; ++i) {
        bar[i] = i < filled ? '#' : '.';
    }
    bar[barWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%% (%d of %d tiles)", bar, percent, int(done), int(total));
    std::fflush(stderr);
    drawn_ = true;
}
