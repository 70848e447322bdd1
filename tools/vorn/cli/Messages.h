// vorn's own lines on standard error: every failure is one line, "vorn: SUBJECT: what went
// wrong", with any temporary file that could not be removed named at its end. Names come from
// outside: their control characters are escaped.
#pragma once

#include <string>

#include "Failure.h"
#include "host/PIFilter.h"

void reportFailure(const Failure& failure);

// "vorn: SUBJECT: WHAT\n", with every control character in either shown as an escape (a
// newline as \n, an escape character as \x1b, a backslash as \\), so that no file name can
// break the line or write to the terminal.
std::string oneLineMessage(const std::string& subject, const std::string& what);
std::string escapedForOneLine(const std::string& text);

// The filter's result code as the user reads it, reported against subject (the input); returns
// the exit code it gives.
int reportFilterResult(OSErr result, const std::string& subject);
