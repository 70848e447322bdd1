/*
 * Picks the folder for temporary files from the environment, and copies between descriptors
 * through a 64 KiB buffer.
 */
#include "TemporaryFiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

bool copyBytes(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = read(from, buffer, sizeof buffer);
        if (got == 0) {
            return true;
        }
        // An interrupted read falls through with got at -1, so the write loop is skipped and the
        // read tried again.
        if (got < 0 && errno != EINTR) {
            return false;
        }
        // write may take fewer bytes than asked, so the rest is offered again.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(to, buffer + done, size_t(got - done));
            if (put < 0 && errno != EINTR) {
                return false;
            }
            done += put > 0 ? put : 0;
        }
    }
}
