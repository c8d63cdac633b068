// Failures at one chosen step of a run, found by the routine the seam of the test
// build records for each call (TALVORN_SEAM_CALLS), not by the order of the system
// calls a routine happens to make.
#include <gtest/gtest.h>

#include <cstdlib>

#include "reliability/edit_cases.h"
#include "seam/seam_run.h"

namespace {

const std::vector<std::string> EditParams{"DATA.TXT", "R", "beta", "BETA"};

// The numbers of the calls of a run, in order, that went to the routine named.
std::vector<long> CallsTo(const fs::path& dir, const std::vector<std::string>& params, const std::string& routine)
{
    RecordedRun run = RecordRun(dir, {{"TALVORN_SEAM_CALLS", "1"}}, params);
    EXPECT_EQ(run.Result.ExitCode, 0) << run.Result.Output;
    std::vector<long> numbers;
    for (const SeamOp& op : run.Ops)
        if (op.Kind == "call" && op.Words.size() == 2 && op.Words[1] == routine)
            numbers.push_back(std::strtol(op.Words[0].c_str(), nullptr, 10));
    return numbers;
}

// The command that looks at the new contents moves the hold name away, as a person
// might with a hold file they take for a left-over; the backup is then written from
// the previous file that the run holds. When the last flush of the directory (the
// one that makes the backup's name durable) fails after that, the backup is undone
// as any other and the previous bytes are back under the target's name.
TEST(HeldRuns, ABackupWrittenFromTheHeldFileIsPutBackOnAFailureAfterIt)
{
    ScratchDir place;
    fs::path mover = place / "mover.sh";
    // The command is given the new contents as an inherited descriptor; the file it
    // leads to is beside the target.
    WriteBytes(mover, "#!/bin/sh\nd=$(dirname \"$(readlink \"$1\")\")\nmv \"$d/DATA.GET\" \"$d/DATA.KEEP\"\n");
    fs::permissions(mover, fs::perms::owner_all);
    std::vector<std::string> params{"--validate", mover.string() + "~%s"};
    params.insert(params.end(), EditParams.begin(), EditParams.end());
    std::vector<long> flushes;
    {
        ScratchDir dir;
        MakeFixture(dir.Path, EditCases()[0]);
        flushes = CallsTo(dir.Path, params, "OsSyncDirectoryHandle");
        ASSERT_EQ(ReadBytes(dir / "DATA.002"), FixtureText) << "the backup was not written from the held file";
    }
    ASSERT_FALSE(flushes.empty());
    ScratchDir dir;
    MakeFixture(dir.Path, EditCases()[0]);
    RunResult run = RunSeamed(dir.Path, {{"TALVORN_SEAM_FAIL", std::to_string(flushes.back()) + ":162"}}, params);
    EXPECT_EQ(run.ExitCode, 162) << run.Output;
    EXPECT_EQ(RunTimeErrorNumber(run.Output), 162);
    EXPECT_EQ(ReadBytes(dir / "DATA.TXT"), FixtureText);
    EXPECT_EQ(ReadBytes(dir / "DATA.KEEP"), FixtureText);
    EXPECT_FALSE(fs::exists(dir / "DATA.002"));
    EXPECT_FALSE(fs::exists(dir / "DATA.GET"));
}

// A backup name that looked free but is taken when the previous file is renamed to
// it (another program made it in between) is passed by: the next number is taken.
TEST(BackupNames, ANameFoundTakenIsPassedBy)
{
    std::vector<long> renames;
    {
        ScratchDir dir;
        WriteBytes(dir / "DATA.TXT", FixtureText);
        renames = CallsTo(dir.Path, EditParams, "OsRenameNoReplaceAt");
    }
    ASSERT_EQ(renames.size(), 1u) << "the previous file takes the backup's name by one exclusive rename";
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", FixtureText);
    RecordedRun run = RecordRun(dir.Path, {{"TALVORN_SEAM_FAIL", std::to_string(renames[0]) + ":80"}}, EditParams);
    EXPECT_EQ(run.Result.ExitCode, 0) << run.Result.Output;
    std::vector<std::string> tried;
    for (const SeamOp& op : run.Ops)
        if (op.Kind == "rename" && op.Words.size() == 2)
            tried.push_back(op.Words[1]);
    EXPECT_EQ(tried, (std::vector<std::string>{"DATA.TXT", "DATA.002"})) << "the renames that were made";
    EXPECT_EQ(DirContents(dir.Path), (std::map<std::string, std::string>{{"DATA.TXT", "alpha\r\nBETA\r\ngamma\r\n"},
                                                                         {"DATA.002", FixtureText}}));
}

// A new file that cannot be made beside the target ends the edit with exit code 1,
// its log line and the target as it was: the line of an append where the new line
// only goes after the text, that of a new file for output otherwise.
TEST(NewContents, ThatCannotBeMadeEndTheEditWithItsLogLine)
{
    struct Case {
        std::vector<std::string> Params;
        std::string Line;
    };
    const std::vector<Case> cases{
        {{"DATA.TXT", "A", "delta"}, "TALVORN: Open for append failed for file DATA.TXT"},
        {{"DATA.TXT", "A", "delta", "TOF"}, "TALVORN: Error opening file for output. Filename = DATA.TXT"},
        {{"DATA.TXT", "A", "delta", "beta"}, "TALVORN: Error opening file for output. Filename = DATA.TXT"},
        {EditParams, "TALVORN: Error opening file for output. Filename = DATA.TXT"},
    };
    for (const Case& edit : cases) {
        SCOPED_TRACE(edit.Params[1] + " " + edit.Params[2] + (edit.Params.size() > 3 ? " " + edit.Params[3] : ""));
        std::vector<long> creates;
        {
            ScratchDir dir;
            WriteBytes(dir / "DATA.TXT", FixtureText);
            creates = CallsTo(dir.Path, edit.Params, "OsCreateExclusiveAt");
        }
        ASSERT_FALSE(creates.empty()) << "the new file is made beside the target";
        ScratchDir dir;
        WriteBytes(dir / "DATA.TXT", FixtureText);
        RunResult run = RunSeamed(dir.Path, {{"TALVORN_SEAM_FAIL", std::to_string(creates[0]) + ":5"}}, edit.Params);
        EXPECT_EQ(run.ExitCode, 1) << run.Output;
        EXPECT_EQ(LogMessages(dir.Path), std::vector<std::string>{edit.Line});
        std::map<std::string, std::string> left = DirContents(dir.Path);
        left.erase("TALVORN.LOG");
        EXPECT_EQ(left, (std::map<std::string, std::string>{{"DATA.TXT", FixtureText}}));
    }
}

}  // namespace
