// The run after one that was killed, on the same target, and what it must do.
#pragma once

#include <gtest/gtest.h>

#include "reliability/edit_cases.h"

// The first backup number that a snapshot leaves free.
inline std::string FirstFreeBackup(const Snapshot& snapshot)
{
    for (int number = 1;; ++number) {
        std::string digits = std::to_string(number);
        std::string name = "DATA." + std::string(3 - std::min<std::size_t>(3, digits.size()), '0') + digits;
        if (!snapshot.count(name))
            return name;
    }
}

enum class NextRun { Healed, Refused, Edited };

// The next run on the same target removes a hold name that is only a second name
// of the unchanged target, logs it and edits; any other hold file makes it refuse
// with the hold file's line, without touching what the hold file holds; without a
// hold file it edits. Every case keeps the promise of a run that ended by itself.
// killed: the directory as the killed run left it; copyHold: the run finds no
// second names; where: said with each problem.
inline NextRun CheckNextRun(const EditCase& edit, const fs::path& dir, const Snapshot& killed, bool copyHold,
                            const std::string& where)
{
    std::size_t logLines = LogMessages(dir).size();
    RunResult next = RunTalvorn(dir, edit.Params);
    Snapshot afterNext = TakeSnapshot(dir);
    std::vector<std::string> messages = LogMessages(dir);
    EditFacts nextFacts{"DATA.TXT", "DATA.GET", FirstFreeBackup(killed), "", false};
    nextFacts.CopyHold = copyHold;
    std::string trimmed = TrimmedBy(edit);
    bool secondName = killed.count("DATA.GET") && killed.count("DATA.TXT") &&
                      killed.at("DATA.GET").Inode == killed.at("DATA.TXT").Inode;
    NextRun found = NextRun::Edited;
    std::vector<std::string> problems;
    if (secondName) {
        found = NextRun::Healed;
        EXPECT_EQ(next.ExitCode, 0) << edit.Label << ", next run" << where << ": " << next.Output;
        // With --keep the older backup goes after the edit, with a line of its own.
        std::size_t removals = trimmed.empty() || !killed.count(trimmed) ? 0 : 1;
        EXPECT_EQ(messages.size(), logLines + 1 + removals) << edit.Label << ", next run" << where;
        if (messages.size() == logLines + 1 + removals) {
            EXPECT_EQ(messages[logLines],
                      "TALVORN: Left-over hold file DATA.GET removed, it was a second name of DATA.TXT");
            if (removals == 1) {
                EXPECT_EQ(messages.back(), "TALVORN: Backup " + trimmed + " removed, 1 kept");
            }
        }
        Snapshot withoutHold = killed;
        withoutHold.erase("DATA.GET");
        problems = CheckEndedRun(withoutHold, afterNext, nextFacts, next.ExitCode, trimmed);
    } else if (killed.count("DATA.GET")) {
        found = NextRun::Refused;
        EXPECT_EQ(next.ExitCode, 1) << edit.Label << ", next run" << where;
        EXPECT_EQ(messages.size(), logLines + 1) << edit.Label << ", next run" << where;
        if (!messages.empty()) {
            EXPECT_EQ(messages.back(), "TALVORN: Hold file DATA.GET already exists, DATA.TXT not changed");
        }
        problems = CheckEndedRun(killed, afterNext, nextFacts, next.ExitCode, trimmed);
        EXPECT_EQ(afterNext.count("DATA.GET") ? afterNext.at("DATA.GET").Bytes : "", FixtureBytes(edit));
    } else {
        EXPECT_EQ(next.ExitCode, 0) << edit.Label << ", next run" << where << ": " << next.Output;
        problems = CheckEndedRun(killed, afterNext, nextFacts, next.ExitCode, trimmed);
    }
    EXPECT_TRUE(problems.empty()) << edit.Label << ", the next run" << where << Joined(problems);
    return found;
}
