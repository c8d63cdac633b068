// Opening the log where other users may write its directory.
#pragma once

#include <string>

#include "textfile/textfile.h"

// Opens the log at path for appending: relative to its directory, never through a
// link that another user could have planted, creating it only when nothing stands
// at its name, and only when what was opened is a regular file with one name. False
// when the log cannot be used: the line then goes to the console.
bool OpenLogFile(TextFile& file, const std::string& path);
