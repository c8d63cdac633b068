// The names of the numbered backups of a file: base.001, base.002, ... beside it.
#pragma once

#include <string>

#include "platform/platform.h"

// The first numbered backup name base.001, base.002, ... after number after that no
// directory entry has.
std::string NextBackupName(const std::string& base, long long after = 0);
// The number of a backup name, 0 when it has none.
long long BackupNumber(const std::string& name);
std::string BackupDigits(long long number);

// The number of an entry name of the sequence of baseLeaf (the target's name part):
// baseLeaf, a dot and 3 to 6 digits as a backup name is written (001, 1000; never
// 0001). 0 for every other name.
long long SequenceNumber(const std::string& name, const std::string& baseLeaf);
// A backup of ours: a regular file with one name, owned by the run's user or by the
// target's owner.
bool IsOurBackup(const OsFileInfo& info);
// The highest number of the target's sequence at a backup of ours (never the
// target itself), 0 when none stands.
long long HighestBackupNumber();
