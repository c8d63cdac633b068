#include "run/runstate.h"

std::string FileName;
std::string LogPath;
OsHandle LogDirHandle = NoOsHandle;
bool LogDirWalked = false;
std::string TargetPath;
std::string TargetDir;
OsFileInfo TargetInfo;
std::string HoldName;
std::string BackupName;
OsHandle TargetDirHandle = NoOsHandle;
std::string TargetLeaf;
std::string HoldLeaf;
std::string BackupLeaf;
OsHandle TargetHandle = NoOsHandle;
std::string ParamTable[7];
bool FileUnchanged = true;
std::int16_t FindCount = 0;
