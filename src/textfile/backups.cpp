#include "textfile/backups.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "log/log.h"
#include "run/exitpath.h"
#include "run/names.h"
#include "run/runstate.h"
#include "run/text.h"

std::string BackupDigits(long long number)
{
    std::string digits = NumberText(number);
    if (digits.size() < 3)
        digits.insert(0, 3 - digits.size(), '0');
    return digits;
}

long long BackupNumber(const std::string& name)
{
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size() || name.size() - dot > 19)
        return 0;
    long long number = 0;
    for (std::size_t i = dot + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

std::string NextBackupName(const std::string& base, long long after)
{
    bool inTargetDir = TargetDirHandle != NoOsHandle && DirectoryOf(base) == TargetDir;
    std::string leaf = EntryNameOf(base);
    // A directory holds a finite number of entries: the search ends, however many
    // backups stand, well before the numbers run out.
    for (long long number = after + 1; number < 1000000000000LL; ++number) {
        std::string candidate = base;
        candidate += '.';
        candidate += BackupDigits(number);
        OsFileInfo info;
        int err = inTargetDir ? OsEntryInfoAt(TargetDirHandle, candidate.substr(base.size() - leaf.size()), info)
                              : OsEntryInfo(candidate, info);
        if (err == OsErrNotFound || err == OsErrPathNotFound)
            return candidate;
        CheckStep(err, PlaceBackupProbe);
    }
    RunTimeError(OsErrGeneral, PlaceBackupProbe);
}

namespace {

constexpr std::size_t FewestDigits = 3;
constexpr std::size_t MostDigits = 6;

std::string RemovalFailure(int err)
{
    switch (err) {
    case OsErrNotFound: return "file not found";
    case OsErrPathNotFound: return "path not found";
    case OsErrAccess: return "access denied";
    default: return "error " + NumberText(err);
    }
}

bool IsOurBackup(const OsFileInfo& info)
{
    return info.IsRegular && !info.IsLink && info.Links == 1 &&
           (info.Owner == OsUserId() || info.Owner == TargetInfo.Owner);
}

}  // namespace

long long SequenceNumber(const std::string& name, const std::string& baseLeaf)
{
    std::size_t dot = baseLeaf.size();
    if (name.size() < dot + 1 + FewestDigits || name.size() > dot + 1 + MostDigits || name[dot] != '.' ||
        !OsSameEntryName(name.substr(0, dot), baseLeaf))
        return 0;
    long long number = 0;
    for (std::size_t i = dot + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        number = number * 10 + (name[i] - '0');
    }
    // Only the digits that a backup of this number is written with.
    return BackupDigits(number) == name.substr(dot + 1) ? number : 0;
}

long long HighestBackupNumber()
{
    std::string baseLeaf = BaseNameOf(TargetPath);
    std::vector<std::string> names;
    CheckStep(OsListDirectory(TargetDirHandle, names), PlaceBackupProbe);
    long long highest = 0;
    for (const std::string& name : names)
        highest = std::max(highest, SequenceNumber(name, baseLeaf));
    return highest;
}

void RemoveOldBackups(int keep)
{
    std::string baseLeaf = BaseNameOf(TargetPath);
    std::vector<std::string> names;
    int err = OsListDirectory(TargetDirHandle, names);
    if (err != 0) {
        WriteLog("TALVORN: Backups of " + FileName + " not looked at, " + RemovalFailure(err));
        return;
    }
    std::vector<std::pair<long long, std::string>> backups;
    for (const std::string& name : names) {
        long long number = SequenceNumber(name, baseLeaf);
        OsFileInfo info;
        if (number == 0 || OsSameEntryName(name, TargetLeaf) || OsEntryInfoAt(TargetDirHandle, name, info) != 0 ||
            !IsOurBackup(info))
            continue;
        backups.emplace_back(number, name);
    }
    std::sort(backups.begin(), backups.end());
    std::size_t kept = static_cast<std::size_t>(keep);
    for (std::size_t i = 0; i + kept < backups.size(); ++i) {
        const std::string& name = backups[i].second;
        err = OsDeleteAt(TargetDirHandle, name);
        if (err == 0)
            WriteLog("TALVORN: Backup " + name + " removed, " + NumberText(keep) + " kept");
        else
            WriteLog("TALVORN: Backup " + name + " not removed, " + RemovalFailure(err));
    }
}
