// The program-wide objects of one run. They are set by the run driver and read
// by the rooms under it (log, file routines, functions); nothing here survives the run.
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

// The file that is edited: where the walk from FileName ended, every symbolic link
// followed (TargetDir is only the name of its directory, for what the run shows).
// Hold file, copy and numbered backups are made beside it.
extern std::string TargetPath;
extern std::string TargetDir;
extern OsFileInfo TargetInfo;  // rights and owner of the target when the run began
extern std::string HoldName;
extern std::string BackupName;
// The directory of TargetPath, as the walk reached it: every
// later step on the target, its hold name, its backups and its new contents works
// in it by these names of its entries.
extern OsHandle TargetDirHandle;
extern std::string TargetLeaf;
extern std::string HoldLeaf;
extern std::string BackupLeaf;
// The target, opened once when it was checked: its kind, rights and contents come
// from this handle alone, and it holds the run's lock while the hold name stands.
extern OsHandle TargetHandle;

extern std::string ParamTable[7];
extern bool FileUnchanged;
extern std::int16_t FindCount;
