#include "cli/LibraryMessages.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Failure.h"
#include "run/Phases.h"

namespace {

std::atomic<const char*> fatalSubject{"vorn"};
std::atomic<bool> dying{false};
int errorsDescriptor = STDERR_FILENO;
FILE* errors = stderr;

void writeText(const char* text) { (void)!write(errorsDescriptor, text, std::strlen(text)); }

// Moves standard error out of the libraries' reach: vorn keeps a copy of descriptor 2, which
// then leads to /dev/null.
void silenceDescriptorTwo() {
    int own = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
    FILE* ownStream = own >= 0 ? fdopen(own, "w") : nullptr;
    if (ownStream == nullptr || nothing < 0 || dup2(nothing, STDERR_FILENO) < 0) {
        return;  // vorn's lines and the libraries' stay together on standard error
    }
    close(nothing);
    setvbuf(ownStream, nullptr, _IONBF, 0);
    errorsDescriptor = own;
    errors = ownStream;
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(own)));
#endif
}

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
    if (!keep) {
        silenceDescriptorTwo();
    }
}

void setFatalErrorSubject(const char* subject) { fatalSubject.store(subject); }

FILE* vornErrors() { return errors; }

int vornErrorsDescriptor() { return errorsDescriptor; }
