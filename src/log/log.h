// The activity log: one time-stamped line per message in TALVORN.LOG beside the
// target, or on the console when that file cannot be opened; each message is also
// one line on the standard error.
#pragma once

#include <string>

#include "platform/platform.h"

// "month/day/yy hour:minute:second message", cut to 255 characters, with every
// control character of the message but TAB in caret form (^M, ^J, ^[, ^?).
std::string LogLineText(const OsTime& time, const std::string& message);
// The echo of the parameters as handed over: "TALVORN: Input=>a b c<=".
std::string CommandLineText();

// The message for the standard error: its text after "TALVORN: ".
std::string CallerText(const std::string& message);

// The message in the log (or, when the log cannot be opened, on the console), and
// its text on the standard error; a run with --check logs nothing.
void WriteLog(const std::string& message);
// The echo of the parameters, in the log only.
void LogCommandLine();
// A message that tells of no refusal or failure (an old backup removed), in the log only.
void LogNotice(const std::string& message);

// An edit that could not write its change: the target goes back first, then the
// message is logged, and the run ends with 1.
[[noreturn]] void EndEditFailed(const std::string& message);
