/*
 * Keeps one progress line on the terminal and lets messages pass above it. drawn_ holds the text
 * now on screen, empty when there is none: show() sets it, clear() wipes the line and empties it,
 * and print() does both around a message. With shown_ false, show() returns early, so drawn_ stays
 * empty and print() writes the message alone.
 */
#include "batch/BatchProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "cli/LibraryMessages.h"
#include "cli/Messages.h"

namespace {

size_t terminalWidth() {
    winsize size = {};
    // A reported width of 0 counts as unknown, so the result is at least 1 and show() can subtract
    // 1 without wrapping around.
    if (ioctl(vornErrorsDescriptor(), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

BatchProgress::BatchProgress(size_t total, bool shown) : total_(total), shown_(shown) {}

BatchProgress::~BatchProgress() { clear(); }

void BatchProgress::show(size_t done, const std::vector<FileInProgress>& running) {
    if (!shown_) {
        return;
    }
    std::string line = std::to_string(done) + " of " + std::to_string(total_) + " done";
    for (const FileInProgress& file : running) {
        line += "  " + escapedForOneLine(baseName(file.name)) + " " + file.phase;
        if (file.phase != "starting") {
            line += " " + std::to_string(file.percent) + "%";
        }
    }
    // Cut to the terminal's width, so that the line never wraps and "\r" redraws all of it.
    line = line.substr(0, terminalWidth() - 1);
    // The batch's loop calls this on every turn; unchanged text costs no write.
    if (line == drawn_) {
        return;
    }
    std::fprintf(vornErrors(), "\r\033[K%s", line.c_str());
    std::fflush(vornErrors());
    drawn_ = line;
}

void BatchProgress::print(const std::string& line) {
    // Copied first, since clear() empties drawn_.
    std::string shownLine = drawn_;
    clear();
    std::fputs(line.c_str(), vornErrors());
    std::fflush(vornErrors());
    if (!shownLine.empty()) {
        std::fprintf(vornErrors(), "%s", shownLine.c_str());
        std::fflush(vornErrors());
        drawn_ = shownLine;
    }
}

void BatchProgress::clear() {
    if (!drawn_.empty()) {
        std::fputs("\r\033[K", vornErrors());
        std::fflush(vornErrors());
        drawn_.clear();
    }
}
