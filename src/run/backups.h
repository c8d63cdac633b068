// The numbered backups of a file: base.001, base.002, ... beside it.
#pragma once

#include <string>

// The first numbered backup name base.001, base.002, ... after number after that no
// directory entry has.
std::string NextBackupName(const std::string& base, long long after = 0);
// The number of a backup name, 0 when it has none.
long long BackupNumber(const std::string& name);
std::string BackupDigits(long long number);
