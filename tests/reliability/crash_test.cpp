// A crash inside one routine of the platform, where the seam of the test build
// (tests/seam/seam_enum_test.cpp, which cuts every run at each of its calls) cannot
// reach: on a file system without the rename that never replaces, the platform
// gives the file its new name as a second name and then removes the old one. A
// kill between the two leaves the file under both names. The run is killed there
// (SIGKILL as it enters the removal, under strace, which also takes the exclusive
// rename away); what it leaves must still hold the previous contents completely,
// and the next run heals a left-over second name of the target or refuses any
// other hold file.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "reliability/edit_cases.h"
#include "reliability/next_run.h"

namespace {

const std::string NoExclusiveRename = "inject=renameat2:error=EINVAL";

// The ordinals, among the run's removals of names (unlinkat), of those that end a
// rename made the other way: right after the second name of a refused exclusive
// rename.
std::vector<int> RemovalsAfterASecondName(const fs::path& traceFile)
{
    std::ifstream in(traceFile);
    std::vector<int> ordinals;
    std::string runPid;
    std::string before;
    std::string last;
    int removals = 0;
    for (std::string line; std::getline(in, line);) {
        std::string pid = line.substr(0, line.find(' '));
        if (runPid.empty())
            runPid = pid;
        std::size_t call = line.find_first_not_of(' ', pid.size());
        if (pid != runPid || call == std::string::npos)
            continue;
        std::string rest = line.substr(call);
        if (rest.compare(0, 9, "unlinkat(") == 0) {
            ++removals;
            bool refused = before.compare(0, 10, "renameat2(") == 0 && before.find("(INJECTED)") != std::string::npos;
            bool linked = last.compare(0, 7, "linkat(") == 0 && last.find(") = 0") != std::string::npos;
            if (refused && linked)
                ordinals.push_back(removals);
        }
        before = last;
        last = rest;
    }
    return ordinals;
}

// The removals that end a rename made the other way in an undisturbed run.
std::vector<int> RemovalPointsOf(const EditCase& edit, const fs::path& traceFile)
{
    ScratchDir dir;
    MakeFixture(dir.Path, edit);
    RunResult run =
        RunWrapped(dir.Path, {"strace", "-f", "-qq", "-o", traceFile.string(), "-e", NoExclusiveRename}, edit.Params);
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    return RemovalsAfterASecondName(traceFile);
}

class CrashInsideTheOtherRename : public testing::TestWithParam<std::size_t> {};

TEST_P(CrashInsideTheOtherRename, LosesNothingAndTheNextRunHealsOrRefuses)
{
    const EditCase& edit = EditCases()[GetParam()];
    EditFacts facts = FactsAfterCleanRun(edit);
    ASSERT_TRUE(facts.NewKnown);
    ScratchDir traces;
    std::vector<int> points = RemovalPointsOf(edit, traces / "listing.txt");
    // The previous file takes the backup's name so at least.
    ASSERT_FALSE(points.empty()) << ReadBytes(traces / "listing.txt");

    int refused = 0;
    for (int point : points) {
        ScratchDir dir;
        MakeFixture(dir.Path, edit);
        Snapshot before = TakeSnapshot(dir.Path);
        std::string kill = "inject=unlinkat:signal=SIGKILL:when=" + std::to_string(point);
        RunResult run = RunWrapped(
            dir.Path, {"strace", "-f", "-qq", "-o", (traces / "run.txt").string(), "-e", NoExclusiveRename, "-e", kill},
            edit.Params);
        std::string where = " killed at removal " + std::to_string(point);
        ASSERT_EQ(run.ExitCode, 128 + 9) << edit.Label << where << " did not kill the run";
        Snapshot killed = TakeSnapshot(dir.Path);
        std::vector<std::string> problems = CheckKilledRun(before, killed, facts, TrimmedBy(edit));
        EXPECT_TRUE(problems.empty()) << edit.Label << where << Joined(problems);
        refused += CheckNextRun(edit, dir.Path, killed, false, " after a kill at removal " + std::to_string(point)) ==
                   NextRun::Refused;
    }
    std::cout << "[ figures  ] " << edit.Label << ": kills inside the rename made the other way " << points.size()
              << " (next run refused for the hold file: " << refused << ")" << std::endl;
}

std::string EditName(const testing::TestParamInfo<std::size_t>& info) { return EditCases()[info.param].Label; }

INSTANTIATE_TEST_SUITE_P(RenameSteps, CrashInsideTheOtherRename, testing::Range<std::size_t>(0, EditCases().size()),
                         EditName);

}  // namespace
