#include "run/backupnames.h"

#include <vector>

#include "run/exitpath.h"
#include "run/names.h"
#include "run/saferewrite.h"
#include "run/text.h"

std::string BackupDigits(long long number)
{
    std::string digits = NumberText(number);
    if (digits.size() < 3)
        digits.insert(0, 3 - digits.size(), '0');
    return digits;
}

namespace {

// The number that the text from `from` on writes in decimal digits, 0 when it holds
// anything else.
long long DigitsValue(const std::string& text, std::size_t from)
{
    long long number = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        number = number * 10 + (text[i] - '0');
    }
    return number;
}

}  // namespace

long long BackupNumber(const std::string& name)
{
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size() || name.size() - dot > 19)
        return 0;
    return DigitsValue(name, dot + 1);
}

std::string NextBackupName(const std::string& base, long long after)
{
    bool inTargetDir = Target().DirHandle != NoOsHandle && DirectoryOf(base) == Target().Dir;
    std::string leaf = EntryNameOf(base);
    // A directory holds a finite number of entries: the search ends, however many
    // backups stand, well before the numbers run out.
    for (long long number = after + 1; number < 1000000000000LL; ++number) {
        std::string candidate = base;
        candidate += '.';
        candidate += BackupDigits(number);
        OsFileInfo info;
        int err = inTargetDir ? OsEntryInfoAt(Target().DirHandle, candidate.substr(base.size() - leaf.size()), info)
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

}  // namespace

long long SequenceNumber(const std::string& name, const std::string& baseLeaf)
{
    std::size_t dot = baseLeaf.size();
    if (name.size() < dot + 1 + FewestDigits || name.size() > dot + 1 + MostDigits || name[dot] != '.' ||
        !OsSameEntryName(name.substr(0, dot), baseLeaf))
        return 0;
    long long number = DigitsValue(name, dot + 1);
    // Only the digits that a backup of this number is written with.
    return BackupDigits(number) == name.substr(dot + 1) ? number : 0;
}

bool IsOurBackup(const OsFileInfo& info)
{
    return info.IsRegular && !info.IsLink && info.Links == 1 &&
           (info.Owner == OsUserId() || info.Owner == Target().Info.Owner);
}

long long HighestBackupNumber()
{
    std::string baseLeaf = BaseNameOf(Target().Path);
    std::vector<std::string> names;
    CheckStep(OsListDirectory(Target().DirHandle, names), PlaceBackupProbe);
    long long highest = 0;
    for (const std::string& name : names) {
        // Anybody who may write the directory can make an entry at any number: only
        // a backup of ours moves the numbers on.
        long long number = SequenceNumber(name, baseLeaf);
        OsFileInfo info;
        if (number > highest && !OsSameEntryName(name, Target().Leaf) &&
            OsEntryInfoAt(Target().DirHandle, name, info) == 0 && IsOurBackup(info))
            highest = number;
    }
    return highest;
}
