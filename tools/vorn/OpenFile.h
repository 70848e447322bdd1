// The open file as a name that leads to it and to nothing else, whatever is renamed meanwhile
// ("/proc/self/fd/N", the open file itself): what vorn reads or writes through a descriptor it
// hands by this name to the libraries that take only a name. And whether two looks at files,
// by descriptor or by name, found the same file.
#pragma once

#include <sys/stat.h>

#include <string>

inline bool sameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

inline std::string nameOfOpenFile(int descriptor) {
    return "/proc/self/fd/" + std::to_string(descriptor);
}
