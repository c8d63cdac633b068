/*
 * Holds the state that the steps of one run share, with its starting values.
 */
#include "driver/runstate.h"

std::string FileName;
std::string DirPart;
std::string NamePart;
std::string ExtPart;
std::string LogPath;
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
// Slot 0 is the function as typed, 2 its upper-case form, 3 to 6 the decoded arguments.
std::string ParamTable[7];
char FunctionChar = '\0';
bool FileUnchanged = true;
std::int16_t FindCount = 0;
