// What a run may leave behind: snapshots of a whole directory and the checks of a
// run that ended by itself or was killed, on every system.
#include <cstdlib>
#include <fstream>
#include <regex>

#include "reliability/safety.h"

namespace {

// The whole file in one read, fast enough for snapshots of large files.
std::string ReadWhole(const fs::path& file)
{
    std::error_code failed;
    // On failure file_size returns the largest possible value, so the error must be checked before
    // a string of that size is made.
    auto size = static_cast<std::size_t>(fs::file_size(file, failed));
    std::ifstream in(file, std::ios::binary);
    if (failed || !in)
        return {};
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // A file that shrank after its size was taken gives fewer bytes, and the cut keeps filler
    // zeros out of the comparison. Bytes appended after that moment are not read.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace

// Keys are bare file names and subdirectories are not entered, so two snapshots compare one
// directory level. An entry that LookAtEntry cannot describe is left out and counts as absent.
Snapshot TakeSnapshot(const fs::path& dir)
{
    Snapshot snapshot;
    for (const auto& entry : fs::directory_iterator(dir)) {
        EntryState state;
        if (!LookAtEntry(entry.path(), state))
            continue;
        if (state.IsRegular)
            state.Bytes = ReadWhole(entry.path());
        snapshot[entry.path().filename().string()] = state;
    }
    return snapshot;
}

bool IsTempName(const std::string& name)
{
    // Both dots around the middle part are required: ".talvorn.7.tmp" matches, ".talvorn.tmp" does
    // not.
    static const std::regex temp(R"(^\.talvorn\..*\.tmp$)");
    return std::regex_match(name, temp);
}

// The length test comes first because size() - 4 would wrap around for a shorter name. "DATA.GET"
// is compared from position 4, and case matters.
bool IsHoldName(const std::string& name) { return name.size() >= 4 && name.compare(name.size() - 4, 4, ".GET") == 0; }

namespace {

// Makes bytes printable for a problem message. The cut at 60 counts raw bytes before escaping, so
// "a\r\n" counts as three and the shown text can be longer than 60.
std::string Shown(const std::string& bytes)
{
    std::string shown;
    for (char c : bytes.substr(0, 60)) {
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else
            shown += c;
    }
    return "\"" + shown + (bytes.size() > 60 ? "...\"" : "\"");
}

// The inode makes an identical copy count as another file. The modification time is not compared
// here; CheckEndedRun adds that test for an unchanged target.
bool SameFile(const EntryState& a, const EntryState& b)
{
    return a.IsRegular == b.IsRegular && a.IsLink == b.IsLink && a.Inode == b.Inode && a.Bytes == b.Bytes &&
           a.Mode == b.Mode;
}

// A copy that the run made of the previous file in its place: the same bytes, rights
// and modification time.
bool StandsFor(const EntryState& copy, const EntryState& was)
{
    // A copy has an inode of its own, so the inode cannot be asked for, and the kept modification
    // time is compared instead.
    return copy.IsRegular && !copy.IsLink && copy.Bytes == was.Bytes && copy.Mode == was.Mode &&
           copy.ModifiedNs == was.ModifiedNs;
}

bool IsCopyHold(const EditFacts& facts) { return facts.CopyHold || FallbackWithoutLinks(); }

// The previous file itself, or, after a copy hold, its copy.
bool IsThePrevious(const EntryState& now, const EntryState& was, const EditFacts& facts)
{
    return IsCopyHold(facts) ? StandsFor(now, was) : SameFile(was, now);
}

// Every entry that stood before and is not the target must still be there, the same
// file with the same bytes; the log may only have grown.
void CheckOthers(const Snapshot& before, const Snapshot& after, const std::string& target, const std::string& trimmed,
                 std::vector<std::string>& problems)
{
    for (const auto& [name, was] : before) {
        // The trimmed backup is excused only when it is gone; if it still stands, it must be
        // unchanged like the rest.
        if (name == target || (name == trimmed && !after.count(name)))
            continue;
        auto now = after.find(name);
        if (now == after.end()) {
            problems.push_back(name + " was deleted or renamed");
            continue;
        }
        if (name == "TALVORN.LOG") {
            // The old log must be a prefix of the new one: "ab" may become "abc", but "b" or "a"
            // is reported.
            if (now->second.Inode != was.Inode || now->second.Bytes.compare(0, was.Bytes.size(), was.Bytes) != 0)
                problems.push_back("the log was replaced or rewritten, not appended to");
            continue;
        }
        if (!SameFile(was, now->second))
            problems.push_back(name + " was replaced or changed");
    }
}

}  // namespace

// Returns one message per broken rule, so an empty list means that the run kept the promise. An
// exit code other than 0 demands an untouched target and no new file but the log.
std::vector<std::string> CheckEndedRun(const Snapshot& before, const Snapshot& after, const EditFacts& facts,
                                       int exitCode, const std::string& trimmed)
{
    std::vector<std::string> problems;
    CheckOthers(before, after, facts.Target, trimmed, problems);
    bool trimmedGone = !trimmed.empty() && before.count(trimmed) && !after.count(trimmed);
    bool backupMade = false;
    for (const auto& [name, now] : after) {
        if (before.count(name))
            continue;
        if (IsTempName(name))
            problems.push_back("temporary file " + name + " left");
        else if (IsHoldName(name))
            problems.push_back("hold file " + name + " left");
        else if (name == facts.Backup && exitCode == 0)
            backupMade = true;
        else if (name != "TALVORN.LOG")
            problems.push_back("new file " + name + " left");
    }
    if (trimmedGone && (exitCode != 0 || !backupMade))
        problems.push_back(trimmed + " was removed by a run that made no backup");
    auto was = before.find(facts.Target);
    auto now = after.find(facts.Target);
    if (was == before.end())
        return problems;
    if (now == after.end()) {
        problems.push_back("the target " + facts.Target + " is missing");
        return problems;
    }
    // After a copy hold the target may be a restored copy with a new inode, so matching bytes,
    // rights and time are enough.
    bool unchanged = (SameFile(was->second, now->second) && was->second.ModifiedNs == now->second.ModifiedNs) ||
                     (IsCopyHold(facts) && StandsFor(now->second, was->second));
    // Exit code 0 without a new backup means that nothing needed changing. If the known new
    // contents equal the old ones this passes; if they differ, the change is missing.
    if (exitCode != 0 || !backupMade) {
        if (!unchanged)
            problems.push_back("exit code " + std::to_string(exitCode) + " but the target is not the same file: " +
                               Shown(now->second.Bytes) + " instead of " + Shown(was->second.Bytes));
        if (exitCode == 0 && facts.NewKnown && facts.NewBytes != was->second.Bytes)
            problems.push_back("exit code 0 without the change");
        return problems;
    }
    // The lookup cannot throw, since backupMade is set only for a name found in this snapshot.
    const EntryState& backup = after.at(facts.Backup);
    // Without a copy hold the backup must have the old inode: the previous file itself under
    // another name.
    bool previous = IsCopyHold(facts) ? StandsFor(backup, was->second)
                                      : backup.Bytes == was->second.Bytes && backup.Inode == was->second.Inode;
    if (!previous)
        problems.push_back("the backup is not the previous file: " + Shown(backup.Bytes));
    if (facts.NewKnown && now->second.Bytes != facts.NewBytes)
        problems.push_back("the target holds " + Shown(now->second.Bytes) + " instead of the new contents " +
                           Shown(facts.NewBytes));
    if (now->second.Mode != was->second.Mode)
        problems.push_back("the target's rights changed");
    return problems;
}

// A kill can come at any step, so temporary files, a hold file and a backup may remain, but the
// old contents must survive whole somewhere. The target must be in the first snapshot, or at()
// throws.
std::vector<std::string> CheckKilledRun(const Snapshot& before, const Snapshot& after, const EditFacts& facts,
                                        const std::string& trimmed)
{
    std::vector<std::string> problems;
    CheckOthers(before, after, facts.Target, trimmed, problems);
    const EntryState& was = before.at(facts.Target);
    bool oldKept = false;
    for (const auto& [name, now] : after) {
        if (before.count(name) || IsTempName(name))
            continue;
        if (name == facts.Hold || name == facts.Backup) {
            if (!IsThePrevious(now, was, facts))
                problems.push_back(name + " is not the complete previous file: " + Shown(now.Bytes));
            else
                oldKept = true;
        } else if (name != "TALVORN.LOG") {
            problems.push_back("new file " + name + " left");
        }
    }
    auto now = after.find(facts.Target);
    if (now == after.end()) {
        problems.push_back("the target's name is empty");
    } else if (now->second.Bytes == was.Bytes) {
        // The old contents may survive in the target, the hold file or the backup. With new bytes
        // in the target and neither of the other two present, the old version is lost and reported
        // below.
        oldKept = true;
    } else if (!facts.NewKnown || now->second.Bytes != facts.NewBytes) {
        problems.push_back("the target holds neither the previous nor the new contents: " + Shown(now->second.Bytes));
    }
    if (!oldKept)
        problems.push_back("the previous contents are nowhere complete");
    // An older backup goes only after the new contents and their backup stand.
    if (!trimmed.empty() && before.count(trimmed) && !after.count(trimmed)) {
        auto backup = after.find(facts.Backup);
        // The order of these tests matters: each end() test guards the use of its iterator after
        // it.
        if (backup == after.end() || !IsThePrevious(backup->second, was, facts) || now == after.end() ||
            now->second.Bytes != facts.NewBytes)
            problems.push_back(trimmed + " was removed before the new backup stood");
    }
    return problems;
}

// The whole output must be this one line, so extra text gives -1. "Runtime error 005 at
// 0000:1A2B.\r\n" gives 5, as stoi reads leading zeros as decimal.
int RunTimeErrorNumber(const std::string& output)
{
    static const std::regex line(R"(^Runtime error ([0-9]{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n$)");
    std::smatch found;
    if (!std::regex_match(output, found, line))
        return -1;
    return std::stoi(found[1].str());
}

bool FallbackWithoutLinks()
{
    const char* fallback = std::getenv("TALVORN_TEST_FALLBACK");
    // An unset variable gives a null pointer, which must not reach the string constructor.
    return fallback != nullptr && std::string(fallback) == "links";
}

bool FullReliabilityRun()
{
    const char* full = std::getenv("TALVORN_FULL_RELIABILITY");
    // Just the exact text "1" turns the full run on; "true" or an empty value leaves it off.
    return full != nullptr && std::string(full) == "1";
}
