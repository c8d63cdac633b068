// The removal of the oldest numbered backups that --keep asks for (their names
// are in run/backupnames.h).
#pragma once

// After a run that made a backup: removes the lowest numbered backups of the
// target's sequence until keep of them remain, each with a log line. A backup here
// is an entry of the sequence that is a regular file with one name, owned by the
// user of the run or by the target's owner, and not the target; nothing else is
// ever removed. A removal that fails is logged and the rest go on.
void RemoveOldBackups(int keep);
