// The program-wide objects of one run. They are set by the run driver and read
// by the rooms under it (log, file routines, functions); nothing here survives the
// run. The target's names and handles belong to the safe rewrite (saferewrite.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

extern std::string FileName;  // the first parameter as handed over: the target as typed
extern std::string LogPath;  // beside FileName as typed
// The directory of FileName as typed, reached by the walk under the rule for links:
// the log is opened in it. None where it could not be reached so; the log's lines
// then go to the console.
extern OsHandle LogDirHandle;
extern bool LogDirWalked;

extern std::string ParamTable[7];
extern std::int16_t FindCount;
