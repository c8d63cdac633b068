// The run driver: the command line, the argument escapes, the safe rewrite around
// one edit, and the exit code.
#pragma once

#include <string>

#include "run/links.h"

// "~" is a blank; "$" with I or L is "<", with P "%", with G or O ">", in either case.
void DecodeEscapes(std::string& text);

// Walks from FileName to the target by handles (links.h) and sets the target's
// names. A link that another user owns and that leads to something of somebody
// else ends the run with its log line and 1, before anything is changed.
WalkEnd WalkToTarget();

void InitState();

// The texts of --help (or -h) and --version.
std::string UsageText();
std::string VersionText();
// A command line of only --help, -h or --version: its text on the standard output
// and exit code 0, without a log line. Returns for every other command line.
void AnswerInfoRequest();
[[noreturn]] void RunEdit();
