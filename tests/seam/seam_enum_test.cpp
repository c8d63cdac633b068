// The failure, crash and interruption enumerations through the seam: every call
// of each changing run that touches a file or starts a program is, in turn, made
// to fail (EIO, ENOSPC and EACCES, as the platform reports them), cut (the process
// ends there as a kill would end it) and interrupted. The count of calls comes from
// the seam itself, not from the system calls the platform happens to make, so the
// enumeration does not drift when a routine makes one system call more or less.
// Each run takes the usual way, the way without hard links and (on Linux) the way
// without the rename that never replaces.
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

#include "reliability/edit_cases.h"
#include "reliability/next_run.h"
#include "seam/seam_run.h"

namespace {

constexpr int ErrIo = 162;
constexpr int ErrFull = 101;
constexpr int ErrAccess = 5;

using Env = std::vector<std::pair<std::string, std::string>>;

// The ways a run can take on different file systems.
enum class Way { Usual, WithoutLinks, WithoutExclusiveRename };

const char* WayName(Way way)
{
    return way == Way::WithoutLinks             ? "WithoutLinks"
           : way == Way::WithoutExclusiveRename ? "WithoutExclusiveRename"
                                                : "";
}

Env OnWay(Env env, Way way)
{
    if (way == Way::WithoutLinks)
        env.emplace_back("TALVORN_SEAM_NOLINKS", "1");
    if (way == Way::WithoutExclusiveRename)
        env.emplace_back("TALVORN_SEAM_NORENAME", "1");
    return env;
}

// The interruptions sent in turn, one for each call.
std::vector<int> Interruptions()
{
#ifdef _WIN32
    return {SIGINT};
#else
    return {SIGINT, SIGTERM, SIGHUP};
#endif
}

struct EnumCase {
    std::size_t Edit;
    Way Taken;
};

class SeamEnumeration : public testing::TestWithParam<EnumCase> {};

// The case's name, not its bytes, in the test's listing.
void PrintTo(const EnumCase& edit, std::ostream* out) { *out << EditCases()[edit.Edit].Label << WayName(edit.Taken); }

std::string CaseName(const testing::TestParamInfo<EnumCase>& param)
{
    return std::string(EditCases()[param.param.Edit].Label) + WayName(param.param.Taken);
}

std::vector<EnumCase> AllCases()
{
    std::vector<EnumCase> cases;
    std::vector<Way> ways{Way::Usual, Way::WithoutLinks};
#ifdef __linux__
    ways.push_back(Way::WithoutExclusiveRename);
#endif
    for (Way way : ways)
        for (std::size_t i = 0; i < EditCases().size(); ++i)
            cases.push_back({i, way});
    return cases;
}

long CallsOf(const EditCase& edit, Way way)
{
    ScratchDir dir;
    MakeFixture(dir.Path, edit);
    RecordedRun run = RecordRun(dir.Path, OnWay({}, way), edit.Params);
    EXPECT_EQ(run.Result.ExitCode, 0) << run.Result.Output;
    return run.Calls;
}

struct Figures {
    int EndedWithZero = 0, Refused = 0, RunTimeErrors = 0;  // failures
    int NameEmpty = 0, Healed = 0, HeldBack = 0;  // cuts
    int Interrupted = 0;
};

// How a run with a failed call may end: with 0 (the failure did not matter), with 1
// and exactly one log line and nothing on the standard output (a guarded open),
// with 1 and that line on the standard output alone (no directory could be opened
// to hold the log), or with the run-time error line of the error and no log line.
std::string CheckFailedExit(const RunResult& run, int err, std::size_t logBefore, std::size_t logAfter,
                            Figures& figures)
{
    if (run.ExitCode == 0) {
        ++figures.EndedWithZero;
        return "";
    }
    if (run.ExitCode == 1) {
        ++figures.Refused;
        if (logAfter == logBefore + 1 && run.Output.empty())
            return "";
        if (logAfter == logBefore && ConsoleMessages(run.Output).size() == 1)
            return "";
        return "exit code 1 without exactly one log line, or one line on the console in its place: \"" + run.Output +
               "\"";
    }
    ++figures.RunTimeErrors;
    if (run.ExitCode != err || RunTimeErrorNumber(run.Output) != err)
        return "exit code " + std::to_string(run.ExitCode) + " with output \"" + run.Output + "\"";
    return logAfter == logBefore ? "" : "a log line with the run-time error";
}

}  // namespace

TEST_P(SeamEnumeration, EveryCallFailedCutOrInterruptedKeepsThePromise)
{
    const EditCase& edit = EditCases()[GetParam().Edit];
    Way way = GetParam().Taken;
    EditFacts facts = FactsAfterCleanRun(edit);
    ASSERT_TRUE(facts.NewKnown);
    long calls = CallsOf(edit, way);
    ASSERT_GT(calls, 10);
    Figures figures;
    long firstFinished = 0;  // the first call whose interruption came after the last look
    for (long call = 1; call <= calls; ++call) {
        std::string at = " at call " + std::to_string(call);
        for (int err : {ErrIo, ErrFull, ErrAccess}) {
            ScratchDir dir;
            MakeFixture(dir.Path, edit);
            Snapshot before = TakeSnapshot(dir.Path);
            std::size_t logLines = LogMessages(dir.Path).size();
            Env env = OnWay({{"TALVORN_SEAM_FAIL", std::to_string(call) + ":" + std::to_string(err)}}, way);
            RunResult run = RunSeamed(dir.Path, env, edit.Params);
            std::vector<std::string> problems =
                CheckEndedRun(before, TakeSnapshot(dir.Path), facts, run.ExitCode, TrimmedBy(edit));
            std::string exitProblem = CheckFailedExit(run, err, logLines, LogMessages(dir.Path).size(), figures);
            if (!exitProblem.empty())
                problems.push_back(exitProblem);
            EXPECT_TRUE(problems.empty()) << edit.Label << ", error " << err << at << Joined(problems);
        }
        {
            ScratchDir dir;
            MakeFixture(dir.Path, edit);
            Snapshot before = TakeSnapshot(dir.Path);
            RunResult run = RunSeamed(dir.Path, OnWay({{"TALVORN_SEAM_CUT", std::to_string(call)}}, way), edit.Params);
            ASSERT_EQ(run.ExitCode, 137) << edit.Label << at;
            Snapshot killed = TakeSnapshot(dir.Path);
            std::vector<std::string> problems = CheckKilledRun(before, killed, facts, TrimmedBy(edit));
            EXPECT_TRUE(problems.empty()) << edit.Label << ", cut" << at << Joined(problems);
            if (!killed.count("DATA.TXT"))
                ++figures.NameEmpty;
            NextRun next = CheckNextRun(edit, dir.Path, killed, " after a cut" + at);
            figures.Healed += next == NextRun::Healed ? 1 : 0;
            figures.HeldBack += next == NextRun::Refused ? 1 : 0;
        }
        {
            ScratchDir dir;
            MakeFixture(dir.Path, edit);
            Snapshot before = TakeSnapshot(dir.Path);
            int signal = Interruptions()[static_cast<std::size_t>(call) % Interruptions().size()];
            std::string interruption = std::to_string(call) + ":" + std::to_string(signal);
            RunResult run = RunSeamed(dir.Path, OnWay({{"TALVORN_SEAM_SIGNAL", interruption}}, way), edit.Params);
            // Only the removal of an older backup comes after the run's last look,
            // once the new contents and their backup stand: there the run ends with
            // 0 (checked below to be the last calls of the run, and no others).
            bool afterLastLook = run.ExitCode == 0 && !TrimmedBy(edit).empty();
            EXPECT_TRUE(run.ExitCode == 255 || afterLastLook)
                << edit.Label << ", signal " << signal << at << ": exit code " << run.ExitCode << " " << run.Output;
            figures.Interrupted += run.ExitCode == 255 ? 1 : 0;
            if (afterLastLook && firstFinished == 0)
                firstFinished = call;
            if (run.ExitCode == 255 && firstFinished != 0)
                ADD_FAILURE() << edit.Label << ": interrupted at call " << call << " after one that finished at call "
                              << firstFinished;
            std::vector<std::string> problems =
                CheckEndedRun(before, TakeSnapshot(dir.Path), facts, run.ExitCode, TrimmedBy(edit));
            EXPECT_TRUE(problems.empty()) << edit.Label << ", signal " << signal << at << Joined(problems);
        }
    }
    EXPECT_GT(figures.Refused + figures.RunTimeErrors, 0);
    EXPECT_GT(figures.Interrupted, 0);
    EXPECT_GT(figures.HeldBack, 0);
    // Without hard links the hold name is the target's only name: nothing to heal.
    if (way == Way::WithoutLinks) {
        EXPECT_EQ(figures.Healed, 0);
    } else {
        EXPECT_GT(figures.Healed, 0);
    }
    std::cout << "[ seam     ] " << CaseName({GetParam(), 0}) << ": " << calls << " calls; failures " << 3 * calls
              << " (" << figures.EndedWithZero << " ended with 0, " << figures.Refused << " with 1, "
              << figures.RunTimeErrors << " run-time errors); cuts " << calls << " (" << figures.NameEmpty
              << " left the name empty, " << figures.Healed << " next runs healed, " << figures.HeldBack
              << " refused); interruptions " << calls << " (" << figures.Interrupted << " ended with 255)" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(AllCalls, SeamEnumeration, testing::ValuesIn(AllCases()), CaseName);
