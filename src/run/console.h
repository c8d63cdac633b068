// What a run says to whoever called it, besides its log: one line per message on
// the standard error, and the bytes that stand where the diff of --diff is not.
#pragma once

#include <cstddef>
#include <string>

#include "run/exitpath.h"

// "talvorn: " and text, one line on the standard error, its control characters in
// caret form. A failed write (a closed pipe, a full disk) is ignored: it never
// changes how the run ends.
void TellCaller(const std::string& text);

// The bytes that a run shows on the console besides its messages (the run-time
// error line, the log line that found no log): on the standard output, or under
// --diff on the standard error, since the standard output then carries the diff
// alone. 0 or the error number of the write; on the standard error always 0.
int ShowOnConsole(const char* data, std::size_t size);

// What the run was doing at place, on which name, and the system's own words for
// errorNumber: "cannot take the hold name DATA.GET in ro: Permission denied".
std::string RunTimeReason(int errorNumber, RunPlace place);
