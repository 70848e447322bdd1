// vorn's own lines on standard error: every failure is one line, "vorn: SUBJECT: what went
// wrong", with any temporary file that could not be removed named at its end.
#pragma once

#include <string>

#include "Failure.h"
#include "host/PIFilter.h"

void reportFailure(const Failure& failure);

// The filter's result code as the user reads it, reported against subject (the input); returns
// the exit code it gives.
int reportFilterResult(OSErr result, const std::string& subject);
