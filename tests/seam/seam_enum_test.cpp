// The failure, crash and interruption enumerations through the seam: every call
// of each changing run that touches a file is, in turn, made to fail (EIO, ENOSPC
// and EACCES, as the platform reports them), cut (the process ends there as a kill
// would end it) and interrupted. The count of calls comes from the seam itself, not
// from the system calls the platform happens to make, so the enumeration does not
// drift when a routine makes one system call more or less.
#include <gtest/gtest.h>

#include <iostream>

#include "reliability/edit_cases.h"
#include "seam/seam_run.h"

namespace {

constexpr int ErrIo = 162;
constexpr int ErrFull = 101;
constexpr int ErrAccess = 5;

using Env = std::vector<std::pair<std::string, std::string>>;

Env WithFallback(Env env, bool noLinks)
{
    if (noLinks)
        env.emplace_back("TALVORN_SEAM_NOLINKS", "1");
    return env;
}

struct EnumCase {
    std::size_t Edit;
    bool NoLinks;
};

// The case's name, not its bytes, in the test's listing.
void PrintTo(const EnumCase& edit, std::ostream* out)
{
    *out << EditCases()[edit.Edit].Label << (edit.NoLinks ? " without links" : "");
}

std::string CaseName(const testing::TestParamInfo<EnumCase>& param)
{
    return std::string(EditCases()[param.param.Edit].Label) + (param.param.NoLinks ? "WithoutLinks" : "");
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
    for (bool noLinks : {false, true})
        for (std::size_t i = 0; i < EditCases().size(); ++i)
            if (!noLinks || RunsWithoutLinks(EditCases()[i]))
                cases.push_back({i, noLinks});
    return cases;
}

long CallsOf(const EditCase& edit, bool noLinks)
{
    ScratchDir dir;
    MakeFixture(dir.Path, edit);
    RecordedRun run = RecordRun(dir.Path, WithFallback({}, noLinks), edit.Params);
    EXPECT_EQ(run.Result.ExitCode, 0) << run.Result.Output;
    return run.Calls;
}

// One case: its new contents from an undisturbed run, and the calls it makes.
class SeamEnumeration : public testing::TestWithParam<EnumCase> {
protected:
    void SetUp() override
    {
        Facts = FactsAfterCleanRun(Edit);
        ASSERT_TRUE(Facts.NewKnown);
        Facts.CopyHold = NoLinks;
        Calls = CallsOf(Edit, NoLinks);
        ASSERT_GT(Calls, 10);
    }
    const EditCase& Edit = EditCases()[GetParam().Edit];
    bool NoLinks = GetParam().NoLinks;
    EditFacts Facts;
    long Calls = 0;
};

}  // namespace

TEST_P(SeamEnumeration, EveryCallFailedOrCutKeepsThePromise)
{
    int endedWithZero = 0, refused = 0, runTimeErrors = 0, healed = 0, heldBack = 0;
    for (long call = 1; call <= Calls; ++call) {
        std::string at = " at call " + std::to_string(call);
        for (int err : {ErrIo, ErrFull, ErrAccess}) {
            ScratchDir dir;
            MakeFixture(dir.Path, Edit);
            Snapshot before = TakeSnapshot(dir.Path);
            std::size_t logLines = LogMessages(dir.Path).size();
            Env env = WithFallback({{"TALVORN_SEAM_FAIL", std::to_string(call) + ":" + std::to_string(err)}}, NoLinks);
            RunResult run = RunSeamed(dir.Path, env, Edit.Params);
            std::vector<std::string> problems =
                CheckEndedRun(before, TakeSnapshot(dir.Path), Facts, run.ExitCode, TrimmedBy(Edit));
            EXPECT_TRUE(problems.empty()) << Edit.Label << ", error " << err << at << Joined(problems);
            if (run.ExitCode == 0) {
                ++endedWithZero;
            } else if (run.ExitCode == 1) {
                ++refused;
                // One line in the log; where no directory could be opened to hold
                // the log, the line is shown on the console in its place.
                std::size_t added = LogMessages(dir.Path).size() - logLines;
                bool shown = added == 0 && run.Output.find(" TALVORN: ") != std::string::npos;
                EXPECT_TRUE(added == 1 || shown) << Edit.Label << ", error " << err << at << ": " << run.Output;
            } else {
                ++runTimeErrors;
                EXPECT_EQ(run.ExitCode, err) << Edit.Label << at << ": " << run.Output;
                EXPECT_EQ(RunTimeErrorNumber(run.Output), err) << run.Output;
            }
        }
        {
            ScratchDir dir;
            MakeFixture(dir.Path, Edit);
            Snapshot before = TakeSnapshot(dir.Path);
            RunResult run =
                RunSeamed(dir.Path, WithFallback({{"TALVORN_SEAM_CUT", std::to_string(call)}}, NoLinks), Edit.Params);
            ASSERT_EQ(run.ExitCode, 137) << Edit.Label << at;
            Snapshot killed = TakeSnapshot(dir.Path);
            std::vector<std::string> problems = CheckKilledRun(before, killed, Facts, TrimmedBy(Edit));
            EXPECT_TRUE(problems.empty()) << Edit.Label << ", cut" << at << Joined(problems);
            // The next run heals a second name, refuses a hold file, or edits.
            RunResult next = RunTalvorn(dir.Path, Edit.Params);
            bool secondName = killed.count("DATA.GET") && killed.count("DATA.TXT") &&
                              killed.at("DATA.GET").Inode == killed.at("DATA.TXT").Inode;
            if (secondName) {
                ++healed;
                EXPECT_EQ(next.ExitCode, 0) << Edit.Label << ", next run after a cut" << at << ": " << next.Output;
            } else if (killed.count("DATA.GET")) {
                ++heldBack;
                EXPECT_EQ(next.ExitCode, 1) << Edit.Label << ", next run after a cut" << at;
                EXPECT_EQ(TakeSnapshot(dir.Path).at("DATA.GET").Bytes, FixtureBytes(Edit));
            } else {
                EXPECT_EQ(next.ExitCode, 0) << Edit.Label << ", next run after a cut" << at << ": " << next.Output;
            }
        }
    }
    EXPECT_GT(refused + runTimeErrors, 0);
    std::cout << "[ seam     ] " << CaseName({GetParam(), 0}) << ": " << Calls << " calls; failures " << 3 * Calls
              << " (" << endedWithZero << " ended with 0, " << refused << " with 1, " << runTimeErrors
              << " run-time errors); cuts " << Calls << " (" << healed << " next runs healed, " << heldBack
              << " refused)" << std::endl;
}

// On Windows the interruption reaches every program of the console: these runs
// are a test of their own, which runs alone there.
TEST_P(SeamEnumeration, EveryCallInterruptedKeepsThePromise)
{
    int interrupted = 0;
    for (long call = 1; call <= Calls; ++call) {
        ScratchDir dir;
        MakeFixture(dir.Path, Edit);
        Snapshot before = TakeSnapshot(dir.Path);
        RunResult run =
            RunSeamed(dir.Path, WithFallback({{"TALVORN_SEAM_SIGNAL", std::to_string(call)}}, NoLinks), Edit.Params);
        std::string at = " at call " + std::to_string(call);
        EXPECT_TRUE(run.ExitCode == 255 || run.ExitCode == 0)
            << Edit.Label << ", interrupted" << at << ": " << run.ExitCode;
        interrupted += run.ExitCode == 255 ? 1 : 0;
        std::vector<std::string> problems =
            CheckEndedRun(before, TakeSnapshot(dir.Path), Facts, run.ExitCode, TrimmedBy(Edit));
        EXPECT_TRUE(problems.empty()) << Edit.Label << ", interrupted" << at << Joined(problems);
    }
    EXPECT_GT(interrupted, 0);
    std::cout << "[ seam     ] " << CaseName({GetParam(), 0}) << ": interruptions " << Calls << " (" << interrupted
              << " ended with 255)" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(AllCalls, SeamEnumeration, testing::ValuesIn(AllCases()), CaseName);
