// Opening the log where other users may write its directory.
#pragma once

#include <string>

#include "platform/platform.h"

// Opens the log at path for appending: in its directory as the walk reached it
// under the rule for links (the directory of the name as typed), never through a
// link that another user could have planted, creating it only when nothing stands
// at its name, and only when what was opened is a regular file with one name. False
// when the log cannot be used: the line then goes to the console.
bool OpenLogFile(OsHandle& handle, const std::string& path);

// A file open at handle for appending: an end-of-file mark among its last 128 bytes
// is cut off, so that what is written next follows the text.
void CutEndMark(OsHandle handle);
