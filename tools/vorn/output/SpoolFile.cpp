/*
 * Keeps an output in a named temporary file until it is copied on. The constructor creates the
 * file, its descriptor takes the writes, copyTo rewinds and streams it out, and the destructor
 * closes and discards it.
 */
#include "output/SpoolFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "Failure.h"
#include "run/Phases.h"

namespace {

// $TMPDIR, else /tmp.
std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// Copies every byte from one descriptor to the other, each from where it stands; false, with
// errno set, when a read or a write fails.
bool copyBytes(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = read(from, buffer, sizeof buffer);
        if (got == 0) {
            return true;
        }
        if (got < 0 && errno != EINTR) {
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(to, buffer + done, size_t(got - done));
            // An interrupted write adds nothing and is repeated; a short one, say 4096 of 65536
            // bytes, goes on from buffer + 4096.
            if (put < 0 && errno != EINTR) {
                return false;
            }
            done += put > 0 ? put : 0;
        }
    }
}

}  // namespace

SpoolFile::SpoolFile(const std::string& outputName) : outputName_(outputName) {
    std::string folder = temporaryFolder();
    name_ = folder + "/vorn-XXXXXX";
    setTemporaryFile(AT_FDCWD, name_.c_str());
    // mkstemp fills in the X's inside name_ itself, so name_ then holds the real name.
    descriptor_ = mkstemp(name_.data());
    if (descriptor_ < 0) {
        // Saved before another call can change errno. The destructor does not run when a
        // constructor throws, so the name is withdrawn here.
        int error = errno;
        setTemporaryFile(AT_FDCWD, nullptr);
        throw Failure{exitFileError, outputName,
                      "cannot be written: no temporary file in " + folder + ": " + causeOf(error)};
    }
}

SpoolFile::~SpoolFile() {
    close(descriptor_);
    discardTemporaryFile(name_);
}

void SpoolFile::copyTo(int to) {
    if (lseek(descriptor_, 0, SEEK_SET) != 0 || !copyBytes(descriptor_, to)) {
        throw Failure{exitFileError, outputName_, "cannot be written: " + causeOf(errno)};
    }
}
