// The activity log: one time-stamped line per message in TALVORN.LOG beside the
// target, or on the standard output when that file cannot be opened.
#pragma once

#include <string>

#include "platform/platform.h"

// "month/day/yy hour:minute:second message", cut to 255 characters, with every
// control character of the message but TAB in caret form (^M, ^J, ^[, ^?).
std::string LogLineText(const OsTime& time, const std::string& message);
// The echo of the parameters as handed over: "TALVORN: Input=>a b c<=".
std::string CommandLineText();

void WriteLog(const std::string& message);
void LogCommandLine();

// An edit that could not write its change: the target goes back first, then the
// message is logged, and the run ends with 1.
[[noreturn]] void EndEditFailed(const std::string& message);
