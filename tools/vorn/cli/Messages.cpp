#include "cli/Messages.h"

#include <cstdio>

#include "cli/LibraryMessages.h"
#include "run/Phases.h"

std::string escapedForOneLine(const std::string& text) {
    std::string shown;
    for (unsigned char c : text) {
        if (c == '\\') {
            shown += "\\\\";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            shown += escape;
        } else {
            shown += char(c);
        }
    }
    return shown;
}

std::string oneLineMessage(const std::string& subject, const std::string& what) {
    return "vorn: " + escapedForOneLine(subject) + ": " + escapedForOneLine(what) + "\n";
}

void reportFailure(const Failure& failure) {
    std::fputs(oneLineMessage(failure.subject, failure.what + temporaryFilesLeftBehind()).c_str(),
               vornErrors());
}

int reportFilterResult(OSErr result, const std::string& subject) {
    if (result == userCanceledErr) {
        reportFailure(Failure{exitCancelled, subject, "cancelled"});
        return exitCancelled;
    }
    reportFailure(Failure{exitFilterError, subject,
                          result == filterBadMode
                              ? "the filter does not handle this image mode"
                              : "the filter reported error " + std::to_string(int(result))});
    return exitFilterError;
}
