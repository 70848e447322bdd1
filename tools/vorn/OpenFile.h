// The open file as a name that leads to it and to nothing else, whatever is renamed meanwhile
// ("/proc/self/fd/N", the open file itself): what vorn reads or writes through a descriptor it
// hands by this name to the libraries that take only a name.
#pragma once

#include <string>

inline std::string nameOfOpenFile(int descriptor) {
    return "/proc/self/fd/" + std::to_string(descriptor);
}
