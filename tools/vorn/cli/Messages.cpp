#include "cli/Messages.h"

#include <cstdio>

#include "cli/LibraryMessages.h"
#include "run/Phases.h"

void reportFailure(const Failure& failure) {
    std::fprintf(vornErrors(), "vorn: %s: %s%s\n", failure.subject.c_str(), failure.what.c_str(),
                 temporaryFilesLeftBehind().c_str());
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
