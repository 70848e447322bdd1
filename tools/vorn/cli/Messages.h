// vorn's own lines on standard error: every failure is one line, "vorn: SUBJECT: what went
// wrong", with any temporary file that could not be removed named at its end. Names come from
// outside: their control characters are escaped.
#pragma once

#include <string>

#include "Failure.h"
#include "host/PIFilter.h"

void reportFailure(const Failure& failure);

// "vorn: SUBJECT: WHAT\n", with every control character in either shown as an escape, so that
// no file name can break the line, write to the terminal or turn the line's text around: a
// newline as \n, an escape character as \x1b, a backslash as \\, a byte that is no UTF-8
// character as \x9b, a C1 control or a bidirectional override written in UTF-8 as \u202e.
// Other UTF-8 text stays as it is.
std::string oneLineMessage(const std::string& subject, const std::string& what);
std::string escapedForOneLine(const std::string& text);

// The filter's result code as the user reads it, reported against subject (the input); returns
// the exit code it gives.
int reportFilterResult(OSErr result, const std::string& subject);
