// Why a vorn command stops: the exit code and the one line the user reads, always in the form
// "vorn: SUBJECT: what went wrong", SUBJECT being the file (or option) concerned.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

enum ExitCode {
    exitSuccess = 0,
    exitFilterError = 1,
    exitUsage = 2,
    exitFileError = 5,
    exitCancelled = 130,
};

struct Failure {
    ExitCode exitCode;
    std::string subject;
    std::string what;
};

// The words for a failed allocation, wherever it happens.
inline const char notEnoughMemory[] = "not enough memory";

// The cause of a failed file operation in plain words.
inline std::string causeOf(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "permission denied";
        case EROFS:
            return "the file system is read-only";
        case ENOSPC:
        case EDQUOT:
            return "the disk is full";
        default:
            return std::strerror(error);
    }
}
