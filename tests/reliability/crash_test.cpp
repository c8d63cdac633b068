// A crash at every step: the run is killed (SIGKILL, nothing can clean up) as it
// enters each of its system calls in turn. What it leaves must still hold the
// previous contents completely. The next run on the same target removes a hold
// name that is only a second name of the unchanged target and edits it; any other
// hold file makes it refuse, without touching what the hold file holds.
#include <gtest/gtest.h>

#include <iostream>

#include "reliability/edit_cases.h"

namespace {

std::string FirstFreeBackup(const Snapshot& snapshot)
{
    for (int number = 1;; ++number) {
        std::string digits = std::to_string(number);
        std::string name = "DATA." + std::string(3 - std::min<std::size_t>(3, digits.size()), '0') + digits;
        if (!snapshot.count(name))
            return name;
    }
}

class CrashAtEveryStep : public testing::TestWithParam<std::size_t> {};

TEST_P(CrashAtEveryStep, LosesNothingAndTheNextRunHealsOrRefuses)
{
    const EditCase& edit = EditCases()[GetParam()];
    EditFacts facts = FactsAfterCleanRun(edit);
    ASSERT_TRUE(facts.NewKnown);
    ScratchDir traces;
    std::vector<TracedCall> calls;
    {
        ScratchDir dir;
        MakeFixture(dir.Path, edit);
        calls = ListCalls(dir.Path, edit.Params, traces / "listing.txt");
    }
    ASSERT_GT(calls.size(), 20u);

    int covered = 0;
    int refused = 0;
    int healed = 0;
    for (const auto& call : calls) {
#ifdef TALVORN_SANITIZED
        // The sanitizer's runtime takes memory when it sees fit, so in that build the
        // number of such calls differs from one run to the next.
        if (IsMemoryCall(call.Name))
            continue;
#endif
        ScratchDir dir;
        MakeFixture(dir.Path, edit);
        Snapshot before = TakeSnapshot(dir.Path);
        std::string injection = call.Name + ":signal=SIGKILL:when=" + std::to_string(call.Ordinal);
        RunResult run = RunInjected(dir.Path, injection, edit.Params, traces / "run.txt");
        ASSERT_EQ(run.ExitCode, 128 + 9) << injection << " did not kill the run";
        if (!InjectedElsewhere(traces / "run.txt")) {
            ASSERT_EQ(CallShape(InjectedLine(traces / "run.txt")), CallShape(call.Line));
        }
        ++covered;
        Snapshot killed = TakeSnapshot(dir.Path);
        std::vector<std::string> problems = CheckKilledRun(before, killed, facts, TrimmedBy(edit));
        EXPECT_TRUE(problems.empty()) << edit.Label << " killed at " << call.Line << Joined(problems);

        // The next run on the same target.
        std::size_t logLines = LogMessages(dir.Path).size();
        RunResult next = RunTalvorn(dir.Path, edit.Params);
        Snapshot afterNext = TakeSnapshot(dir.Path);
        std::vector<std::string> messages = LogMessages(dir.Path);
        EditFacts nextFacts{"DATA.TXT", "DATA.GET", FirstFreeBackup(killed), "", false};
        bool secondName = killed.count("DATA.GET") && killed.count("DATA.TXT") &&
                          killed.at("DATA.GET").Inode == killed.at("DATA.TXT").Inode;
        if (secondName) {
            ++healed;
            EXPECT_EQ(next.ExitCode, 0) << "run after a kill at " << call.Line << ": " << next.Output;
            // With --keep the older backup goes after the edit, with a line of its own.
            std::size_t removals = TrimmedBy(edit).empty() || !killed.count(TrimmedBy(edit)) ? 0 : 1;
            ASSERT_EQ(messages.size(), logLines + 1 + removals) << "run after a kill at " << call.Line;
            EXPECT_EQ(messages[logLines],
                      "TALVORN: Left-over hold file DATA.GET removed, it was a second name of DATA.TXT");
            if (removals == 1) {
                EXPECT_EQ(messages.back(), "TALVORN: Backup " + TrimmedBy(edit) + " removed, 1 kept");
            }
            Snapshot withoutHold = killed;
            withoutHold.erase("DATA.GET");
            problems = CheckEndedRun(withoutHold, afterNext, nextFacts, next.ExitCode, TrimmedBy(edit));
        } else if (killed.count("DATA.GET")) {
            ++refused;
            EXPECT_EQ(next.ExitCode, 1) << "run after a kill at " << call.Line;
            EXPECT_EQ(messages.size(), logLines + 1);
            EXPECT_EQ(messages.back(), "TALVORN: Hold file DATA.GET already exists, DATA.TXT not changed");
            problems = CheckEndedRun(killed, afterNext, nextFacts, next.ExitCode, TrimmedBy(edit));
            EXPECT_EQ(afterNext.at("DATA.GET").Bytes, FixtureBytes(edit));
        } else {
            EXPECT_EQ(next.ExitCode, 0) << "run after a kill at " << call.Line << ": " << next.Output;
            problems = CheckEndedRun(killed, afterNext, nextFacts, next.ExitCode, TrimmedBy(edit));
        }
        EXPECT_TRUE(problems.empty()) << edit.Label << ", the run after a kill at " << call.Line
                                      << Joined(problems);
    }
    EXPECT_GT(refused, 0);
    // Without hard links the hold file is a copy of the target: nothing to heal.
    if (FallbackWithoutLinks()) {
        EXPECT_EQ(healed, 0);
    } else {
        EXPECT_GT(healed, 0);
    }
    std::cout << "[ figures  ] " << edit.Label << ": crash points covered " << covered
              << " (next run healed a left-over second name: " << healed
              << ", next run refused for the hold file: " << refused << ")" << std::endl;
}

std::string EditName(const testing::TestParamInfo<std::size_t>& info) { return EditCases()[info.param].Label; }

INSTANTIATE_TEST_SUITE_P(AllCalls, CrashAtEveryStep, testing::Range<std::size_t>(0, EditCases().size()), EditName);

}  // namespace
