#include "batch/FolderBeneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "Failure.h"

namespace {

constexpr int folderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

Failure linkRefused(const std::string& shown, const std::string& part) {
    return Failure{exitFileError, shown,
                   "its folder " + part +
                       " is a symbolic link: a batch writes nothing through a link, so it is "
                       "left as it is"};
}

// openat2 beneath root, no link followed; -1 with errno ENOSYS where the kernel lacks it.
int openResolvedBeneath(int root, const std::string& relative) {
#ifdef SYS_openat2
    open_how how = {};
    how.flags = folderFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return int(syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// One part below folder, made first if asked and missing; the descriptor, or throws.
int openPart(int folder, const std::string& part, bool make, const std::string& shown,
             const std::string& reached) {
    int opened = openat(folder, part.c_str(), folderFlags | O_NOFOLLOW);
    if (opened < 0 && errno == ENOENT && make) {
        if (mkdirat(folder, part.c_str(), 0777) != 0 && errno != EEXIST) {
            throw Failure{exitFileError, shown,
                          "its folder " + reached + " cannot be made: " + causeOf(errno)};
        }
        opened = openat(folder, part.c_str(), folderFlags | O_NOFOLLOW);
    }
    if (opened >= 0) {
        return opened;
    }
    int error = errno;
    struct stat found = {};
    if (fstatat(folder, part.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(found.st_mode)) {
        throw linkRefused(shown, reached);
    }
    throw Failure{
        exitFileError, shown,
        "its folder " + reached + (error == ENOTDIR ? " is not a folder" : ": " + causeOf(error))};
}

// The walk one part at a time: "." and empty parts stay where they are, ".." is refused.
int openPartByPart(int root, const std::string& rootName, const std::string& relative, bool make,
                   const std::string& shown) {
    int folder = fcntl(root, F_DUPFD_CLOEXEC, 0);
    std::string reached = rootName == "." ? "" : rootName;
    for (size_t start = 0; start <= relative.size() && folder >= 0;) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        reached += (reached.empty() || reached.back() == '/' ? "" : "/") + part;
        if (part == "..") {
            close(folder);
            throw Failure{exitFileError, shown,
                          "its folder " + reached + " leads out of the batch's folder"};
        }
        int next;
        try {
            next = openPart(folder, part, make, shown, reached);
        } catch (const Failure&) {
            close(folder);
            throw;
        }
        close(folder);
        folder = next;
    }
    if (folder < 0) {
        throw Failure{exitFileError, shown, causeOf(errno)};
    }
    return folder;
}

}  // namespace

int openFolderBeneath(int root, const std::string& rootName, const std::string& relative, bool make,
                      const std::string& shown) {
    int folder = openResolvedBeneath(root, relative.empty() ? "." : relative);
    if (folder >= 0) {
        return folder;
    }
    // Anything but a kernel without openat2 (or one that forbids it) is told part by part:
    // which part is a link, which is missing and is to be made.
    return openPartByPart(root, rootName, relative, make, shown);
}
