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

// The interruption raised at a call: SIGINT, SIGTERM and SIGHUP in turn (on
// Windows the console's Ctrl-C, whatever the number).
int InterruptionAt(long call)
{
#ifdef _WIN32
    (void)call;
    return SIGINT;
#else
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    return signals[call % 3];
#endif
}

struct EnumCase {
    std::size_t Edit;
    Way Taken;
};

// The case's name, not its bytes, in the test's listing.
void PrintTo(const EnumCase& edit, std::ostream* out) { *out << EditCases()[edit.Edit].Label << WayName(edit.Taken); }

std::string CaseName(const testing::TestParamInfo<EnumCase>& param)
{
    return std::string(EditCases()[param.param.Edit].Label) + WayName(param.param.Taken);
}

// Whether the case runs again without hard links. Each run under Wine takes a
// process start of its own, so the Windows build takes there only R, A at the end
// and R on the large file, unless every point is asked for.
bool RunsWithoutLinks(const EditCase& edit)
{
#ifdef _WIN32
    std::string label = edit.Label;
    return FullReliabilityRun() || label == "ReplaceLines" || label == "AddAtEnd" || label == "ReplaceLinesLarge";
#else
    (void)edit;
    return true;
#endif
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
            if (way != Way::WithoutLinks || RunsWithoutLinks(EditCases()[i]))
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
    int Healed = 0, HeldBack = 0;  // cuts
};

// How a run with a failed call may end: with 0 (the failure did not matter), with 1
// and exactly one log line and nothing on the standard output (a guarded open, or a
// command of --validate that could not be started), with 1 and that line on the
// standard output alone (no directory could be opened to hold the log), or with the
// run-time error line of the error and no log line.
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

// One case: its new contents from an undisturbed run, and the calls it makes.
class SeamEnumeration : public testing::TestWithParam<EnumCase> {
protected:
    void SetUp() override
    {
        Facts = FactsAfterCleanRun(Edit);
        ASSERT_TRUE(Facts.NewKnown);
        Facts.CopyHold = Taken == Way::WithoutLinks;
        Calls = CallsOf(Edit, Taken);
        ASSERT_GT(Calls, 10);
    }
    const EditCase& Edit = EditCases()[GetParam().Edit];
    Way Taken = GetParam().Taken;
    EditFacts Facts;
    long Calls = 0;
};

}  // namespace

TEST_P(SeamEnumeration, EveryCallFailedOrCutKeepsThePromise)
{
    Figures figures;
    for (long call = 1; call <= Calls; ++call) {
        std::string at = " at call " + std::to_string(call);
        for (int err : {ErrIo, ErrFull, ErrAccess}) {
            ScratchDir dir;
            MakeFixture(dir.Path, Edit);
            Snapshot before = TakeSnapshot(dir.Path);
            std::size_t logLines = LogMessages(dir.Path).size();
            Env env = OnWay({{"TALVORN_SEAM_FAIL", std::to_string(call) + ":" + std::to_string(err)}}, Taken);
            RunResult run = RunSeamed(dir.Path, env, Edit.Params);
            std::vector<std::string> problems =
                CheckEndedRun(before, TakeSnapshot(dir.Path), Facts, run.ExitCode, TrimmedBy(Edit));
            std::string exitProblem = CheckFailedExit(run, err, logLines, LogMessages(dir.Path).size(), figures);
            if (!exitProblem.empty())
                problems.push_back(exitProblem);
            EXPECT_TRUE(problems.empty()) << Edit.Label << ", error " << err << at << Joined(problems);
        }
        {
            ScratchDir dir;
            MakeFixture(dir.Path, Edit);
            Snapshot before = TakeSnapshot(dir.Path);
            RunResult run =
                RunSeamed(dir.Path, OnWay({{"TALVORN_SEAM_CUT", std::to_string(call)}}, Taken), Edit.Params);
            ASSERT_EQ(run.ExitCode, 137) << Edit.Label << at;
            Snapshot killed = TakeSnapshot(dir.Path);
            std::vector<std::string> problems = CheckKilledRun(before, killed, Facts, TrimmedBy(Edit));
            EXPECT_TRUE(problems.empty()) << Edit.Label << ", cut" << at << Joined(problems);
            NextRun next = CheckNextRun(Edit, dir.Path, killed, Facts.CopyHold, " after a cut" + at);
            figures.Healed += next == NextRun::Healed ? 1 : 0;
            figures.HeldBack += next == NextRun::Refused ? 1 : 0;
        }
    }
    EXPECT_GT(figures.Refused + figures.RunTimeErrors, 0);
    EXPECT_GT(figures.HeldBack, 0);
    // Without hard links the hold file is a copy of the target: nothing to heal.
    if (Taken == Way::WithoutLinks) {
        EXPECT_EQ(figures.Healed, 0);
    } else {
        EXPECT_GT(figures.Healed, 0);
    }
    std::cout << "[ seam     ] " << CaseName({GetParam(), 0}) << ": " << Calls << " calls; failures " << 3 * Calls
              << " (" << figures.EndedWithZero << " ended with 0, " << figures.Refused << " with 1, "
              << figures.RunTimeErrors << " run-time errors); cuts " << Calls << " (" << figures.Healed
              << " next runs healed, " << figures.HeldBack << " refused)" << std::endl;
}

// On Windows the interruption reaches every program of the console: these runs
// are a test of their own, which runs alone there.
TEST_P(SeamEnumeration, EveryCallInterruptedKeepsThePromise)
{
    int interrupted = 0;
    long firstFinished = 0;  // the first call whose interruption came after the last look
    for (long call = 1; call <= Calls; ++call) {
        ScratchDir dir;
        MakeFixture(dir.Path, Edit);
        Snapshot before = TakeSnapshot(dir.Path);
        int signal = InterruptionAt(call);
        std::string point = std::to_string(call) + ":" + std::to_string(signal);
        RunResult run = RunSeamed(dir.Path, OnWay({{"TALVORN_SEAM_SIGNAL", point}}, Taken), Edit.Params);
        std::string at = " at call " + std::to_string(call) + " (signal " + std::to_string(signal) + ")";
        // Only the removal of an older backup comes after the run's last look, once
        // the new contents and their backup stand: there the run ends with 0, and
        // only there (the last calls of the run, and no others).
        bool afterLastLook = run.ExitCode == 0 && !TrimmedBy(Edit).empty();
        EXPECT_TRUE(run.ExitCode == 255 || afterLastLook)
            << Edit.Label << ", interrupted" << at << ": exit code " << run.ExitCode << " " << run.Output;
        interrupted += run.ExitCode == 255 ? 1 : 0;
        if (afterLastLook && firstFinished == 0)
            firstFinished = call;
        if (run.ExitCode == 255 && firstFinished != 0)
            ADD_FAILURE() << Edit.Label << ": interrupted" << at << " after a run that finished at call "
                          << firstFinished;
        std::vector<std::string> problems =
            CheckEndedRun(before, TakeSnapshot(dir.Path), Facts, run.ExitCode, TrimmedBy(Edit));
        EXPECT_TRUE(problems.empty()) << Edit.Label << ", interrupted" << at << Joined(problems);
    }
    EXPECT_GT(interrupted, 0);
    std::cout << "[ seam     ] " << CaseName({GetParam(), 0}) << ": interruptions " << Calls << " (" << interrupted
              << " ended with 255)" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(AllCalls, SeamEnumeration, testing::ValuesIn(AllCases()), CaseName);
