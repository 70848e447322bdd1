#include "LibraryMessages.h"

#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Failure.h"
#include "Phases.h"

namespace {

std::atomic<const char*> fatalSubject{"vorn"};
std::atomic<bool> dying{false};

void writeText(const char* text) { (void)!write(STDERR_FILENO, text, std::strlen(text)); }

bool failedAllocation(const char* message) {
    return message != nullptr && (std::strstr(message, "failed to allocate") != nullptr ||
                                  std::strstr(message, "allocate memory") != nullptr ||
                                  std::strstr(message, "would overflow") != nullptr);
}

// Runs in the failing thread, maybe with no memory left: it allocates nothing, and the first
// thread to get here ends the process.
void onFatal(const char* message) {
    if (dying.exchange(true)) {
        pause();
    }
    removeTemporaryFile();
    writeText("vorn: ");
    writeText(fatalSubject.load());
    writeText(failedAllocation(message) ? ": not enough memory\n"
                                        : ": libvips failed: an internal error\n");
    _exit(exitFileError);
}

void onMessage(const char* domain, GLogLevelFlags level, const char* message, void* debug) {
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)) {
        onFatal(message);
    }
    if (debug != nullptr) {
        g_log_default_handler(domain, level, message, nullptr);
    }
}

}  // namespace

void installLibraryMessageHandlers() {
    const char* debug = std::getenv("VORN_DEBUG");
    bool keep = debug != nullptr && *debug != '\0' && std::strcmp(debug, "0") != 0;
    g_log_set_default_handler(onMessage, keep ? &fatalSubject : nullptr);
    // GLib's own domains are fatal at G_LOG_LEVEL_ERROR whatever the handler; it is ours
    // that runs first and ends the run.
    g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL));
}

void setFatalErrorSubject(const char* subject) { fatalSubject.store(subject); }
