// The command of --validate, run on the new contents before they go live.
#pragma once

#include <string>

// Runs the command on the file at path, which holds the new contents, flushed
// and closed. Returns when it accepts them (exit code 0); otherwise the target is
// put back, the log tells why, and the run ends with 1. Nothing without --validate.
void ValidateNewFile(const std::string& path);
