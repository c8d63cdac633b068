// Runs a command with its standard output and standard error captured apart,
// the standard error either on a pseudo-terminal (as for a person at a terminal)
// or on a pipe (as for a script, cron or a pipeline).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/e2e.h"

struct ConsoleResult {
    int ExitCode = -1;
    std::string Output;       // the standard output
    std::string ErrorOutput;  // the standard error, byte for byte (the terminal is raw)
};

enum class ErrorTo { Terminal, Pipe };

// argv[0] is looked up in PATH; env adds variables to the environment of the command.
ConsoleResult RunCommand(const fs::path& dir, const std::vector<std::string>& argv, ErrorTo errorTo,
                         const std::vector<std::pair<std::string, std::string>>& env = {});
// The built program with these parameters.
ConsoleResult RunTalvornOn(const fs::path& dir, const std::vector<std::string>& params, ErrorTo errorTo);
