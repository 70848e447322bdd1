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
std::atomic<ErrorsSink> errorsSink{nullptr};

void writeText(const char* text) {
    if (ErrorsSink send = errorsSink.load()) {
        send(text, std::strlen(text));
    } else {
        (void)!write(errorsDescriptor, text, std::strlen(text));
    }
}

ssize_t writeToSink(void*, const char* text, size_t length) {
    errorsSink.load()(text, length);
    return ssize_t(length);
}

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
// thread to get here ends the process. The line is written at once, so that a sink gets it
// as one piece.
void onFatal(const char* message) {
    if (dying.exchange(true)) {
        pause();
    }
    removeTemporaryFile();
    char line[512];
    std::snprintf(line, sizeof line, "vorn: %s%s", fatalSubject.load(),
                  failedAllocation(message) ? ": not enough memory\n"
                                            : ": libvips failed: an internal error\n");
    writeText(line);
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

int vornErrorsDescriptor() { return errorsSink.load() != nullptr ? -1 : errorsDescriptor; }

void sendVornErrorsTo(ErrorsSink send) {
    cookie_io_functions_t toSink = {nullptr, writeToSink, nullptr, nullptr};
    FILE* stream = fopencookie(nullptr, "w", toSink);
    if (stream == nullptr) {
        return;
    }
    setvbuf(stream, nullptr, _IONBF, 0);
    errorsSink.store(send);
    errors = stream;
}
