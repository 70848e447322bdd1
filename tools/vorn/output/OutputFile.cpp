#include "output/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

#include "Failure.h"
#include "OpenFile.h"
#include "cli/Messages.h"
#include "run/Phases.h"

namespace {

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Renames from to `to` in folder where no file is at `to`, failing with EEXIST where one is, in
// one step that no other process can come between. Filesystems that cannot rename so make the
// same promise for a hard link.
bool renameWithoutReplacing(int folder, const std::string& from, const std::string& to) {
    if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if ((errno != EINVAL && errno != ENOSYS) ||
        linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) {
        return false;
    }
    unlinkat(folder, from.c_str(), 0);
    return true;
}

mode_t modeForNewFiles() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string nameIn(const std::string& folder, const std::string& name) {
    return folder == "." ? name : folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

std::string skippedLine(const std::string& output) {
    return oneLineMessage(output, "exists, skipped");
}

std::string newTemporaryName() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    std::string name = ".vorn-";
    for (int i = 0; i < 6; ++i) {
        name += letters[pick(generator)];
    }
    return name;
}

OutputFile::OutputFile(const std::string& name, ExistingOutput existing, const OutputPlace& place)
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
    if (place.folder >= 0) {
        folder_ = fcntl(place.folder, F_DUPFD_CLOEXEC, 0);
        folderName_ = folderOf(name_);
        target_ = place.name;
        if (folder_ < 0) {
            throw Failure{exitFileError, name_, causeOf(errno)};
        }
    } else {
        openTargetFolder();
    }
    checkTarget(place.folder >= 0);
    createTemporary(place.temporaryName);
}

OutputFile::~OutputFile() {
    if (toStandardOutput_) {
        return;
    }
    if (descriptor_ >= 0) {
        close(descriptor_);
        discardTemporaryFile(folder_, temporary_, temporaryShown_);
    }
    if (folder_ >= 0) {
        close(folder_);
    }
}

// The file itself, a symbolic link followed, as a name in its folder, the folder opened once.
void OutputFile::openTargetFolder() {
    std::string target = name_;
    struct stat link = {};
    if (lstat(name_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(name_.c_str(), resolved) == nullptr) {
            int error = errno;
            struct stat end = {};
            if (stat(name_.c_str(), &end) == 0 && !S_ISREG(end.st_mode)) {
                // /dev/stdout leads to a pipe, which has no name of its own to be found by.
                throw Failure{exitFileError, name_,
                              "is not a regular file: use - to write to standard output"};
            }
            // As cp does, no new file is made at the end of a dangling link.
            throw Failure{exitFileError, name_,
                          error == ENOENT
                              ? "is a symbolic link to a file that does not exist"
                              : "is a symbolic link that cannot be followed: " + causeOf(error)};
        }
        target = resolved;
    }
    size_t slash = target.find_last_of('/');
    folderName_ = folderOf(target);
    target_ = slash == std::string::npos ? target : target.substr(slash + 1);
    folder_ = open(folderName_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        throw Failure{exitFileError, name_,
                      "cannot write in the folder " + folderName_ + ": " + causeOf(errno)};
    }
}

void OutputFile::checkTarget(bool refuseLinks) {
    struct stat target = {};
    if (fstatat(folder_, target_.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            throw Failure{exitFileError, name_, causeOf(errno)};
        }
        mode_ = modeForNewFiles();
        return;
    }
    if (S_ISLNK(target.st_mode) && refuseLinks) {
        throw Failure{exitFileError, name_,
                      "is a symbolic link: a batch writes nothing through a link, so it is left "
                      "as it is"};
    }
    if (S_ISDIR(target.st_mode)) {
        throw Failure{exitFileError, name_, "is a folder, not a file"};
    }
    if (!S_ISREG(target.st_mode)) {
        throw Failure{exitFileError, name_,
                      "is not a regular file: use - to write to standard output"};
    }
    // A rename puts a new file at this name only: the other names would keep the old picture.
    if (target.st_nlink > 1) {
        throw Failure{exitFileError, name_,
                      "has " + std::to_string(target.st_nlink) +
                          " names (hard links): replacing it would leave the others holding the "
                          "picture as it was, so it is left as it is"};
    }
    if (faccessat(folder_, target_.c_str(), W_OK, 0) != 0) {
        throw Failure{
            exitFileError, name_,
            "you may not write this file (" + causeOf(errno) + "), so it is left as it is"};
    }
    targetExists_ = true;
    mode_ = target.st_mode & 07777;
    owner_ = target.st_uid;
    group_ = target.st_gid;
}

void OutputFile::createTemporary(const std::string& chosenName) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = chosenName.empty() ? newTemporaryName() : chosenName;
        temporaryShown_ = nameIn(folderName_, temporary_);
        // Registered before it exists, so that no signal can come between the two.
        setTemporaryFile(folder_, temporary_.c_str());
        descriptor_ = openat(folder_, temporary_.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor_ >= 0) {
            return;
        }
        int error = errno;
        setTemporaryFile(AT_FDCWD, nullptr);
        if (error != EEXIST) {
            throw Failure{exitFileError, name_,
                          "cannot write in the folder " + folderName_ + ": " + causeOf(error)};
        }
        if (!chosenName.empty()) {
            break;
        }
    }
    throw Failure{exitFileError, name_, "no free temporary name in " + folderName_};
}

// Whether the temporary name still leads to the file written: someone who may rename in the
// folder can have put another file or a link in its place.
bool OutputFile::stillNamedAsMade() const {
    struct stat written = {}, named = {};
    return fstat(descriptor_, &written) == 0 &&
           fstatat(folder_, temporary_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFile(written, named);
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
    bool ours = stillNamedAsMade();
    int closed = close(descriptor_);
    descriptor_ = -1;
    if (!ours) {
        discardTemporaryFile(folder_, temporary_, temporaryShown_);
        throw Failure{exitFileError, name_,
                      "cannot be written: its temporary file " + temporaryShown_ +
                          " was replaced by another file while it was written, so nothing is "
                          "kept"};
    }
    beginCommit();
    bool placed =
        closed == 0 && (existing_ == ExistingOutput::replaced
                            ? renameat(folder_, temporary_.c_str(), folder_, target_.c_str()) == 0
                            : renameWithoutReplacing(folder_, temporary_, target_));
    int error = errno;
    if (placed) {
        setTemporaryFile(AT_FDCWD, nullptr);
        outputCommitted();
    }
    endCommit();
    if (!placed) {
        discardTemporaryFile(folder_, temporary_, temporaryShown_);
        if (closed == 0 && error == EEXIST && existing_ == ExistingOutput::kept) {
            return false;
        }
        throw Failure{exitFileError, name_, "cannot be written: " + causeOf(error)};
    }
    return true;
}
