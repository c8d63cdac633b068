#include "textfile/backups.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "log/log.h"
#include "run/backupnames.h"
#include "run/names.h"
#include "run/runstate.h"
#include "run/saferewrite.h"
#include "run/text.h"

namespace {

std::string RemovalFailure(int err)
{
    switch (err) {
    case OsErrNotFound: return "file not found";
    case OsErrPathNotFound: return "path not found";
    case OsErrAccess: return "access denied";
    default: return "error " + NumberText(err);
    }
}

}  // namespace

void RemoveOldBackups(int keep)
{
    std::string baseLeaf = BaseNameOf(Target().Path);
    std::vector<std::string> names;
    int err = OsListDirectory(Target().DirHandle, names);
    if (err != 0) {
        WriteLog("TALVORN: Backups of " + FileName + " not looked at, " + RemovalFailure(err));
        return;
    }
    std::vector<std::pair<long long, std::string>> backups;
    for (const std::string& name : names) {
        long long number = SequenceNumber(name, baseLeaf);
        // The backup this run has just made is its own, whatever the system shows of
        // it: on Windows the previous file keeps the name it was replaced at, pending,
        // while the run holds it open, and so shows two names until the run ends.
        bool made = OsSameEntryName(name, Target().BackupLeaf);
        OsFileInfo info;
        if (number == 0 || OsSameEntryName(name, Target().Leaf) ||
            (!made && (OsEntryInfoAt(Target().DirHandle, name, info) != 0 || !IsOurBackup(info))))
            continue;
        backups.emplace_back(number, name);
    }
    std::sort(backups.begin(), backups.end());
    std::size_t kept = static_cast<std::size_t>(keep);
    for (std::size_t i = 0; i + kept < backups.size(); ++i) {
        const std::string& name = backups[i].second;
        err = OsDeleteAt(Target().DirHandle, name);
        if (err == 0)
            LogNotice("TALVORN: Backup " + name + " removed, " + NumberText(keep) + " kept");
        else
            WriteLog("TALVORN: Backup " + name + " not removed, " + RemovalFailure(err));
    }
}
