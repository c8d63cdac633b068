// Reading the options that may come before the file name: --diff, --check,
// --validate COMMAND, --keep N, --edits LIST, and -- to end them. Each is known only as that exact word.
// What they ask for is in run/options.h.
#pragma once

#include <string>

#include "run/options.h"

// Reads the options from the front of the command line.
void ReadOptions();
// The parameters after the options: ParamCount of them, Param(1) the file name.
int ParamCount();
std::string Param(int position);
