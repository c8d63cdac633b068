#include "run/runstate.h"

std::string FileName;
std::string LogPath;
std::string ParamTable[7];
std::int16_t FindCount = 0;
