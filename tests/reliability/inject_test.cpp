// Failures that the platform seam of the test build cannot give, injected into the
// system calls themselves: running out of memory at every call through which a
// changing run takes memory, short transfers inside one read or write, a disk that
// is really full, and backups that cannot be removed. The run must still keep the
// promise: the target the same file with the same bytes unless the run exits with
// 0 (then the new contents and the previous file as the backup), no hold or
// temporary file left, nothing else replaced or deleted. Every other call is made
// to fail, cut and interrupted through the seam (tests/seam/seam_enum_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <set>

#include "reliability/edit_cases.h"

namespace {

// How a run whose memory ran out may end: with 0 (the C library found memory
// another way), with 1 and exactly one log line (the command of --validate could
// not be started), or with the run-time error line of a heap overflow and no log
// line.
std::string CheckMemoryExit(const RunResult& run, std::size_t logBefore, std::size_t logAfter)
{
    if (run.ExitCode == 0)
        return "";
    if (run.ExitCode == 1)
        return logAfter == logBefore + 1 && run.Output.empty() ? "" : "exit code 1 without exactly one log line";
    if (run.ExitCode == 203 && RunTimeErrorNumber(run.Output) == 203)
        return logAfter == logBefore ? "" : "a log line with the run-time error";
    return "exit code " + std::to_string(run.ExitCode) + " with output \"" + run.Output + "\"";
}

class MemoryAtEveryStep : public testing::TestWithParam<std::size_t> {};

TEST_P(MemoryAtEveryStep, RunningOutKeepsThePromise)
{
#ifdef TALVORN_SANITIZED
    // The sanitizer's runtime takes its memory through the same calls and stops the
    // run itself when they fail.
    GTEST_SKIP() << "the sanitizer's runtime takes memory through the same calls";
#endif
    const EditCase& edit = EditCases()[GetParam()];
    EditFacts facts = FactsAfterCleanRun(edit);
    ASSERT_TRUE(facts.NewKnown) << "the undisturbed run must change the file";

    ScratchDir traces;
    std::vector<TracedCall> calls;
    {
        ScratchDir dir;
        MakeFixture(dir.Path, edit);
        calls = ListCalls(dir.Path, edit.Params, traces / "listing.txt");
    }
    ASSERT_GT(calls.size(), 20u) << "the listing of the run's calls is too short to be real";

    int covered = 0;
    int outOfMemory = 0;
    int notStarted = 0;
    for (const auto& call : calls) {
        if (!IsMemoryCall(call.Name))
            continue;
        ScratchDir dir;
        MakeFixture(dir.Path, edit);
        Snapshot before = TakeSnapshot(dir.Path);
        std::size_t logBefore = LogMessages(dir.Path).size();
        // The kernel's brk has no error result: it fails by leaving the break where
        // it was, which the C library sees as a break below the one asked for.
        std::string result = call.Name == "brk" ? std::string(":retval=0") : std::string(":error=ENOMEM");
        std::string injection = call.Name + result + ":when=" + std::to_string(call.Ordinal);
        RunResult run = RunInjected(dir.Path, injection, edit.Params, traces / "run.txt");
        std::string injected = InjectedLine(traces / "run.txt");
        if (!InjectedElsewhere(traces / "run.txt")) {
            ASSERT_EQ(CallShape(injected), CallShape(call.Line)) << "the fault went into another call: " << injection;
        }
        ++covered;
        std::vector<std::string> problems =
            CheckEndedRun(before, TakeSnapshot(dir.Path), facts, run.ExitCode, TrimmedBy(edit));
        std::string exitProblem = CheckMemoryExit(run, logBefore, LogMessages(dir.Path).size());
        if (!exitProblem.empty())
            problems.push_back(exitProblem);
        EXPECT_TRUE(problems.empty()) << edit.Label << " with " << injection << " at " << call.Line
                                      << Joined(problems);
        outOfMemory += run.ExitCode == 203 ? 1 : 0;
        notStarted += run.ExitCode == 1 ? 1 : 0;
    }
    std::cout << "[ figures  ] " << edit.Label << ": memory calls failed " << covered << " of " << calls.size()
              << " calls (out of memory: " << outOfMemory << ", command not started: " << notStarted
              << ", the others ended with 0)" << std::endl;
}

std::string EditName(const testing::TestParamInfo<std::size_t>& info) { return EditCases()[info.param].Label; }

INSTANTIATE_TEST_SUITE_P(MemoryCalls, MemoryAtEveryStep, testing::Range<std::size_t>(0, EditCases().size()), EditName);

// Every call that moves bytes is made to move one byte only, once per run: the run
// must carry on and write every byte, as if nothing had happened.
class ShortTransferAtEveryStep : public testing::TestWithParam<std::size_t> {};

TEST_P(ShortTransferAtEveryStep, WritesEveryByte)
{
    const EditCase& edit = EditCases()[GetParam()];
    EditFacts facts = FactsAfterCleanRun(edit);
    ASSERT_TRUE(facts.NewKnown);
    ScratchDir traces;
    std::size_t transfers = 0;
    {
        ScratchDir dir;
        MakeFixture(dir.Path, edit);
        for (const auto& call : ListCalls(dir.Path, edit.Params, traces / "listing.txt"))
            if (call.Name == "read" || call.Name == "write" || call.Name == "pread64" ||
                call.Name == "copy_file_range")
                ++transfers;
    }
    ASSERT_GT(transfers, 0u);
    int shortened = 0;
    for (std::size_t at = 1; at <= transfers; ++at) {
        ScratchDir dir;
        MakeFixture(dir.Path, edit);
        Snapshot before = TakeSnapshot(dir.Path);
        fs::path note = traces / "short.txt";
        fs::remove(note);
        RunResult run = RunWrapped(dir.Path,
                                   {"env", "LD_PRELOAD=" TALVORN_SHORTIO_PATH,
                                    "TALVORN_TEST_SHORT_AT=" + std::to_string(at),
                                    "TALVORN_TEST_SHORT_NOTE=" + note.string(), "ASAN_OPTIONS=verify_asan_link_order=0"},
                                   edit.Params);
        if (fs::exists(note))
            ++shortened;
        EXPECT_EQ(run.ExitCode, 0) << edit.Label << " with transfer " << at << " shortened: " << run.Output;
        std::vector<std::string> problems =
            CheckEndedRun(before, TakeSnapshot(dir.Path), facts, run.ExitCode, TrimmedBy(edit));
        EXPECT_TRUE(problems.empty()) << edit.Label << " with transfer " << at << " shortened" << Joined(problems);
    }
    // Transfers of one byte or none cannot be made shorter.
    EXPECT_GT(shortened, 0);
    std::cout << "[ figures  ] " << edit.Label << ": short transfers injected " << shortened << " of " << transfers
              << " transfer calls" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(AllTransfers, ShortTransferAtEveryStep, testing::Range<std::size_t>(0, EditCases().size()), EditName);

// Fills the disk, then gives back the last pages of the filler so that exactly
// freePages pages stay free.
void FillDisk(const fs::path& filler, std::size_t freePages)
{
    std::string page(4096, 'f');
    {
        FILE* out = std::fopen(filler.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        while (std::fwrite(page.data(), 1, page.size(), out) == page.size() && std::fflush(out) == 0) {
        }
        std::fclose(out);
    }
    std::uintmax_t size = fs::file_size(filler);
    size -= size % 4096;
    ASSERT_GE(size, freePages * 4096);
    fs::resize_file(filler, size - freePages * 4096);
}

TEST(FullDisk, FailsWithDiskFullAndLeavesTheTargetAsItWas)
{
    ScratchDir dir;
    SmallDisk disk(dir / "disk", "256k");
    if (!disk.Mounted)
        GTEST_SKIP() << "mounting a small file system is not permitted here";
    std::string text;
    for (int i = 0; text.size() < 5 * 4096 + 100; ++i)
        text += "line " + std::to_string(i) + " of a file that fills a few pages\r\n";
    WriteBytes(disk.Path / "DATA.TXT", text);
    ASSERT_NO_FATAL_FAILURE(FillDisk(disk.Path / "FILLER", 0));
    Snapshot before = TakeSnapshot(disk.Path);
    RunResult run = RunTalvorn(disk.Path, {"DATA.TXT", "R", "line 7 of a file that fills a few pages", "seven"});
    EXPECT_EQ(run.ExitCode, 101);
    EXPECT_EQ(RunTimeErrorNumber(run.Output), 101) << run.Output;
    EditFacts facts{"DATA.TXT", "DATA.GET", "DATA.001", "", false};
    std::vector<std::string> problems = CheckEndedRun(before, TakeSnapshot(disk.Path), facts, run.ExitCode);
    EXPECT_TRUE(problems.empty()) << Joined(problems);
}

// With a few pages free, the copy back or the new contents run out of room part way
// through a write (a short write, then no room at all), or everything fits.
TEST(FullDisk, EveryAmountOfRoomLeftKeepsThePromise)
{
    ScratchDir dir;
    SmallDisk disk(dir / "disk", "512k");
    if (!disk.Mounted)
        GTEST_SKIP() << "mounting a small file system is not permitted here";
    std::string text;
    for (int i = 0; text.size() < 3 * 4096 + 100; ++i)
        text += "line " + std::to_string(i) + " of a file that fills a few pages\r\n";
    std::vector<std::vector<std::string>> edits{
        {"DATA.TXT", "R", "line 7 of a file that fills a few pages", "seven"},
        {"DATA.TXT", "A", "one more line"},
    };
    int sawFull = 0;
    int sawSuccess = 0;
    for (const auto& params : edits) {
        for (std::size_t freePages = 0; freePages <= 12; ++freePages) {
            for (const auto& entry : fs::directory_iterator(disk.Path))
                fs::remove(entry.path());
            WriteBytes(disk.Path / "DATA.TXT", text);
            ASSERT_NO_FATAL_FAILURE(FillDisk(disk.Path / "FILLER", freePages));
            Snapshot before = TakeSnapshot(disk.Path);
            RunResult run = RunTalvorn(disk.Path, params);
            EditFacts facts{"DATA.TXT", "DATA.GET", "DATA.001", "", false};
            std::vector<std::string> problems = CheckEndedRun(before, TakeSnapshot(disk.Path), facts, run.ExitCode);
            if (run.ExitCode == 101 && RunTimeErrorNumber(run.Output) == 101)
                ++sawFull;
            else if (run.ExitCode == 0 && fs::exists(disk.Path / "DATA.001"))
                ++sawSuccess;
            else
                problems.push_back("exit code " + std::to_string(run.ExitCode) + " output " + run.Output);
            EXPECT_TRUE(problems.empty()) << params[1] << " with " << freePages << " pages free" << Joined(problems);
        }
    }
    EXPECT_GT(sawFull, 0);
    EXPECT_GT(sawSuccess, 0);
    std::cout << "[ figures  ] full disk: " << sawFull << " runs out of room, " << sawSuccess << " fitted"
              << std::endl;
}

// A log line that finds room for only a part of itself leaves no part behind: the
// next line, once there is room, starts a line of its own.
TEST(FullDisk, ALogLineThatDoesNotFitLeavesNoPartOfIt)
{
    struct Case {
        std::vector<std::string> Params;
        std::vector<std::string> Messages;  // of the same run with room on the disk
    };
    const Case cases[] = {
        {{"MISSING.TXT", "R", "beta", "BETA"}, {"TALVORN: Filename MISSING.TXT not found"}},
        {{"DATA.TXT", "X", "a"}, {"TALVORN: Input=>DATA.TXT X a<=", "TALVORN: Invalid function X"}},
    };
    // Ten bytes free in the log's last page.
    const std::string earlierMessage = "TALVORN: " + std::string(4096 - 13 - 9 - 10 - 2, 'x');
    const std::string earlier = "1/2/26 3:4:5 " + earlierMessage + "\r\n";
    for (const Case& c : cases) {
        ScratchDir dir;
        SmallDisk disk(dir / "disk", "256k");
        if (!disk.Mounted)
            GTEST_SKIP() << "mounting a small file system is not permitted here";
        WriteBytes(disk.Path / "DATA.TXT", FixtureText);
        WriteBytes(disk.Path / "TALVORN.LOG", earlier);
        ASSERT_NO_FATAL_FAILURE(FillDisk(disk.Path / "FILLER", 0));
        RunResult run = RunTalvorn(disk.Path, c.Params);
        EXPECT_EQ(run.ExitCode, 101) << c.Params[0] << ": " << run.Output;
        EXPECT_EQ(RunTimeErrorNumber(run.Output), 101) << c.Params[0] << ": " << run.Output;
        std::string log = ReadBytes(disk.Path / "TALVORN.LOG");
        EXPECT_TRUE(log == earlier) << c.Params[0] << ": the log ends with \""
                                    << log.substr(std::min(log.size(), earlier.size() - 2)) << "\"";
        // With room again, the next run's lines are lines of their own.
        fs::remove(disk.Path / "FILLER");
        EXPECT_EQ(RunTalvorn(disk.Path, c.Params).ExitCode, 1) << c.Params[0];
        std::vector<std::string> messages = LogMessages(disk.Path);
        ASSERT_FALSE(messages.empty()) << c.Params[0];
        EXPECT_TRUE(messages.front() == earlierMessage) << c.Params[0];
        EXPECT_EQ(std::vector<std::string>(messages.begin() + 1, messages.end()), c.Messages) << c.Params[0];
    }
}

// A backup that --keep cannot remove stays, with a log line that says why; the
// edit stands and the run succeeds.
TEST(KeepRemoval, ThatFailsIsLoggedAndTheRunStillSucceeds)
{
    ScratchDir dir;
    ScratchDir traces;
    WriteBytes(dir / "DATA.TXT", FixtureText);
    WriteBytes(dir / "DATA.001", "first\r\n");
    WriteBytes(dir / "DATA.002", "second\r\n");
    RunResult run = RunInjected(dir.Path, "unlinkat:error=EACCES", {"--keep", "1", "DATA.TXT", "R", "beta", "BETA"},
                                traces / "trace.txt");
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(LogMessages(dir.Path), (std::vector<std::string>{"TALVORN: Backup DATA.001 not removed, access denied",
                                                               "TALVORN: Backup DATA.002 not removed, access denied"}));
    EXPECT_EQ(DirContents(dir.Path),
              (std::map<std::string, std::string>{{"DATA.TXT", "alpha\r\nBETA\r\ngamma\r\n"},
                                                  {"DATA.001", "first\r\n"},
                                                  {"DATA.002", "second\r\n"},
                                                  {"DATA.003", FixtureText},
                                                  {"TALVORN.LOG", ReadBytes(dir / "TALVORN.LOG")}}));
}

}  // namespace
