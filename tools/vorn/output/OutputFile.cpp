#include "output/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "Failure.h"
#include "cli/LibraryMessages.h"
#include "run/Phases.h"

namespace {

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string randomLetters(size_t count) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += letters[pick(generator)];
    }
    return text;
}

// Renames from to `to` where no file is at `to`, failing with EEXIST where one is, in one step
// that no other process can come between. Filesystems that cannot rename so make the same
// promise for a hard link.
bool renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if ((errno != EINVAL && errno != ENOSYS) || link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    unlink(from.c_str());
    return true;
}

mode_t modeForNewFiles() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(const std::string& name, ExistingOutput existing)
    : name_(name), existing_(existing) {
    if (name == "-") {
        if (isatty(STDOUT_FILENO)) {
            throw Failure{exitUsage, "-",
                          "standard output is a terminal: send it to a file or a pipe"};
        }
        toStandardOutput_ = true;
        descriptor_ = STDOUT_FILENO;
        return;
    }
    resolveTarget();
    createTemporary();
}

OutputFile::~OutputFile() {
    if (toStandardOutput_ || descriptor_ < 0) {
        return;
    }
    close(descriptor_);
    discardTemporaryFile(temporary_);
}

void OutputFile::resolveTarget() {
    target_ = name_;
    struct stat link = {};
    if (lstat(name_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(name_.c_str(), resolved) == nullptr) {
            int error = errno;
            // As cp does, no new file is made at the end of a dangling link.
            throw Failure{exitFileError, name_,
                          error == ENOENT
                              ? "is a symbolic link to a file that does not exist"
                              : "is a symbolic link that cannot be followed: " + causeOf(error)};
        }
        target_ = resolved;
    }
    struct stat target = {};
    if (stat(target_.c_str(), &target) != 0) {
        if (errno != ENOENT) {
            throw Failure{exitFileError, name_, causeOf(errno)};
        }
        mode_ = modeForNewFiles();
        return;
    }
    if (S_ISDIR(target.st_mode)) {
        throw Failure{exitFileError, name_, "is a folder, not a file"};
    }
    if (!S_ISREG(target.st_mode)) {
        throw Failure{exitFileError, name_,
                      "is not a regular file: use - to write to standard output"};
    }
    if (access(target_.c_str(), W_OK) != 0) {
        throw Failure{
            exitFileError, name_,
            "you may not write this file (" + causeOf(errno) + "), so it is left as it is"};
    }
    targetExists_ = true;
    mode_ = target.st_mode & 07777;
    owner_ = target.st_uid;
    group_ = target.st_gid;
}

void OutputFile::createTemporary() {
    std::string folder = folderOf(target_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = folder + "/.vorn-" + randomLetters(6);
        // Registered before it exists, so that no signal can come between the two.
        setTemporaryFile(temporary_.c_str());
        descriptor_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor_ >= 0) {
            if (std::getenv(temporaryLinesVariable) != nullptr) {
                std::fprintf(vornErrors(), "%s%s\n", temporaryLinePrefix, temporary_.c_str());
                std::fflush(vornErrors());
            }
            return;
        }
        int error = errno;
        setTemporaryFile(nullptr);
        if (error != EEXIST) {
            throw Failure{exitFileError, name_,
                          "cannot write in the folder " + folder + ": " + causeOf(error)};
        }
    }
    throw Failure{exitFileError, name_, "no free temporary name in " + folder};
}

bool OutputFile::commit() {
    if (toStandardOutput_) {
        return true;
    }
    // The owner first: changing it clears set-user-ID bits that the mode then restores.
    if (targetExists_ && fchown(descriptor_, owner_, group_) != 0) {
        (void)!fchown(descriptor_, uid_t(-1), group_);
    }
    fchmod(descriptor_, mode_);
    int closed = close(descriptor_);
    descriptor_ = -1;
    bool placed = closed == 0 && (existing_ == ExistingOutput::replaced
                                      ? std::rename(temporary_.c_str(), target_.c_str()) == 0
                                      : renameWithoutReplacing(temporary_, target_));
    if (!placed) {
        int error = errno;
        discardTemporaryFile(temporary_);
        if (closed == 0 && error == EEXIST && existing_ == ExistingOutput::kept) {
            return false;
        }
        throw Failure{exitFileError, name_, "cannot be written: " + causeOf(error)};
    }
    setTemporaryFile(nullptr);
    return true;
}
