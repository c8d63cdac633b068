/*
 * Gives the run's shared state its storage, starting without a log directory.
 */
#include "run/runstate.h"

std::string FileName;
std::string LogPath;
OsHandle LogDirHandle = NoOsHandle;
bool LogDirWalked = false;
std::string ParamTable[7];
std::int16_t FindCount = 0;
