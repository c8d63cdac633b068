// Interruptions (SIGINT, SIGTERM, SIGHUP) at every call of a run on a large file,
// through the platform seam of the test build (tests/seam/): the run ends with 255
// and leaves the target as it was, with no hold file and no temporary file. The
// signal is raised as the run comes to the chosen call, so each point is hit
// exactly, without timing, and the points are the seam's calls, not the system
// calls the platform happens to make. Signals sent from outside at moments spread
// over a run, and the looks for an interruption between the pieces of a long line,
// follow.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include <sys/wait.h>

#include "reliability/edit_cases.h"
#include "seam/seam_run.h"
#include "support/launch.h"

namespace {

const std::string LargeName = "LARGE.TXT";

// A directory that another object removes.
struct ScratchDirView {
    fs::path Path;
    fs::path operator/(const std::string& name) const { return Path / name; }
};
// 27 MB of lines, or 55 MB for the full run; in the sanitizer build, whose runs
// are many times slower, 5 MB (still five pieces read and five written).
void MakeLargeFile(const fs::path& dir)
{
    FILE* out = std::fopen((dir / LargeName).c_str(), "wb");
    ASSERT_NE(out, nullptr);
    char line[80];
#ifdef TALVORN_SANITIZED
    int lines = 100000;
#else
    int lines = FullReliabilityRun() ? 1000000 : 500000;
#endif
    for (int i = 0; i < lines; ++i) {
        int size = std::snprintf(line, sizeof line, "line %07d of a large file for interruptions ......\r\n", i);
        std::fwrite(line, 1, static_cast<std::size_t>(size), out);
    }
    std::fclose(out);
}

struct LargeEdit {
    const char* Label;
    std::vector<std::string> Params;
};

const LargeEdit LargeEdits[] = {
    {"ReplaceLines", {LargeName, "R", "line 0250000 of a large file for interruptions ......", "replaced"}},
    {"AddAtEnd", {LargeName, "A", "a new last line"}},
    {"DeleteLines", {LargeName, "DP", "0 of a large"}},
    {"NoMatch", {LargeName, "R", "no line is like this", "replaced"}},
};

// The first three in turn, one for each call; every other interruption signal at
// every step of the commit in tests/security/signals_test.cpp.
const int Signals[] = {SIGINT, SIGTERM, SIGHUP};

// The ways a run takes: the usual one, without hard links, without the rename
// that never replaces (the seam's settings that make the file system so).
const std::pair<const char*, const char*> Ways[] = {
    {"", ""}, {"WithoutLinks", "TALVORN_SEAM_NOLINKS"}, {"WithoutExclusiveRename", "TALVORN_SEAM_NORENAME"}};

using SeamEnv = std::vector<std::pair<std::string, std::string>>;

// The seam's settings for a way, with one more when name is not empty.
SeamEnv OnWay(std::size_t way, const std::string& name, const std::string& value)
{
    SeamEnv env;
    if (*Ways[way].second != '\0')
        env.emplace_back(Ways[way].second, "1");
    if (!name.empty())
        env.emplace_back(name, value);
    return env;
}

struct PointOutcome {
    std::string Where;
    std::vector<std::string> Problems;
};

// Interrupts the edit at one call after another, in a directory of its own that
// holds a copy of the large file.
void InterruptAtCalls(const LargeEdit& edit, std::size_t way, const fs::path& original, const fs::path& dir, long calls,
                      std::atomic<long>& next, std::vector<PointOutcome>& outcomes)
{
    fs::create_directory(dir);
    fs::copy_file(original, dir / LargeName);
    for (long call = next++; call <= calls; call = next++) {
        int signal = Signals[call % 3];
        Snapshot before = TakeSnapshot(dir);
        std::string point = std::to_string(call) + ":" + std::to_string(signal);
        RunResult run = RunSeamed(dir, OnWay(way, "TALVORN_SEAM_SIGNAL", point), edit.Params);
        PointOutcome& outcome = outcomes[static_cast<std::size_t>(call - 1)];
        outcome.Where = std::string(edit.Label) + Ways[way].first + " with signal " + std::to_string(signal) +
                        " at call " + std::to_string(call);
        EditFacts facts{LargeName, "LARGE.GET", "LARGE.001", "", false};
        facts.CopyHold = std::string(Ways[way].second) == "TALVORN_SEAM_NOLINKS";
        outcome.Problems = CheckEndedRun(before, TakeSnapshot(dir), facts, 255);
        if (run.ExitCode != 255)
            outcome.Problems.push_back("exit code " + std::to_string(run.ExitCode) + ", output " + run.Output);
        if (!outcome.Problems.empty()) {
            // The next point starts from the large file as it was.
            fs::remove_all(dir);
            fs::create_directory(dir);
            fs::copy_file(original, dir / LargeName);
        }
    }
}

class InterruptionAtEveryCall : public testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(InterruptionAtEveryCall, EndsWith255AndTheTargetAsItWas)
{
    const LargeEdit& edit = LargeEdits[std::get<0>(GetParam())];
    std::size_t way = std::get<1>(GetParam());
    ScratchDir scratch;
    // In memory where that may be mounted, so that the flushes to disk of the many
    // runs cost nothing; the run does the same steps on any file system.
    SmallDisk memory(scratch / "memory", "2g");
    fs::path original = memory.Path / LargeName;
    ASSERT_NO_FATAL_FAILURE(MakeLargeFile(memory.Path));
    long calls = 0;
    {
        // The count is taken on a copy, and the copy's result thrown away.
        ScratchDir listing;
        fs::copy_file(original, listing / LargeName);
        RecordedRun run = RecordRun(listing.Path, OnWay(way, "", ""), edit.Params);
        ASSERT_EQ(run.Result.ExitCode, 0) << run.Result.Output;
        calls = run.Calls;
    }
    // The file is read and written in pieces of a megabyte, each a call of its own.
    ASSERT_GT(calls, 20);
    std::vector<PointOutcome> outcomes(static_cast<std::size_t>(calls));
    std::atomic<long> next{1};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        fs::path dir = memory.Path / ("worker" + std::to_string(w));
        workers.emplace_back(InterruptAtCalls, std::cref(edit), way, original, dir, calls, std::ref(next),
                             std::ref(outcomes));
    }
    for (auto& worker : workers)
        worker.join();
    for (const auto& outcome : outcomes)
        EXPECT_TRUE(outcome.Problems.empty()) << outcome.Where << Joined(outcome.Problems);
    std::cout << "[ figures  ] " << edit.Label << Ways[way].first << " on " << fs::file_size(original) / 1000000
              << " MB: interruptions at every call, " << calls << " calls" << std::endl;
}

std::string LargeEditName(const testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info)
{
    return std::string(LargeEdits[std::get<0>(info.param)].Label) + Ways[std::get<1>(info.param)].first;
}

INSTANTIATE_TEST_SUITE_P(LargeFile, InterruptionAtEveryCall,
                         testing::Combine(testing::Range<std::size_t>(0, std::size(LargeEdits)),
                                          testing::Range<std::size_t>(0, std::size(Ways))),
                         LargeEditName);

// A line far longer than the pieces the file is read in grows the buffer, and the
// run still looks for an interruption at least once for each MiB it reads or
// writes: no read or write moves more, and between two looks it reads a MiB and
// writes a MiB at the most.
TEST(InterruptionChecks, ComeAtLeastOnceAMegabyteWithAVeryLongLine)
{
    ScratchDir scratch;
    std::string longLine(5u << 20, 'x');
    longLine.replace(longLine.size() / 2, 3, "tag");
    const std::string text = "short line\r\n" + longLine + "\r\nlast line\r\n";
    const std::vector<std::string> edits[] = {
        {LargeName, "CC", "tag", "TAG"},  // the change in the long line
        {LargeName, "R", "last line", "replaced"},  // the long line before the change
        {LargeName, "D", "short line"},  // the long line after it
        {LargeName, "A", "new last line"},
    };
    const long long MiB = 1 << 20;
    for (const auto& params : edits) {
        fs::path dir = scratch / params[1];
        fs::create_directory(dir);
        WriteBytes(dir / LargeName, text);
        std::vector<TracedCall> calls = ListCalls(dir, params, scratch / "trace.txt");
        long long read = 0, written = 0, looks = 0;
        for (const TracedCall& call : calls) {
            if (call.Name == "rt_sigpending") {
                read = written = 0;
                ++looks;
                continue;
            }
            if (call.Name != "read" && call.Name != "pread64" && call.Name != "write")
                continue;
            std::size_t result = call.Line.rfind("= ");
            ASSERT_NE(result, std::string::npos) << call.Line;
            long long moved = std::atoll(call.Line.c_str() + result + 2);
            (call.Name == "write" ? written : read) += moved;
            EXPECT_LE(read, MiB) << params[1] << ": read without a look, up to " << call.Name << " #" << call.Ordinal;
            EXPECT_LE(written, MiB) << params[1] << ": written without a look, up to " << call.Name << " #"
                                    << call.Ordinal;
        }
        EXPECT_GE(looks, 5) << params[1];
        EXPECT_NE(ReadBytes(dir / LargeName), text) << params[1] << ": the run changed the file";
    }
}

// The same with the signal sent from outside at moments spread over the run: the
// run either had already finished (0, with the new contents and the backup) or
// ends with 255 and the target as it was.
TEST(InterruptionFromOutside, AtAnyMomentKeepsThePromise)
{
    ScratchDir scratch;
    ScratchDir outputs;
    SmallDisk memory(scratch / "memory", "1g");
    ScratchDirView dir{memory.Path};
    ASSERT_NO_FATAL_FAILURE(MakeLargeFile(dir.Path));
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    int interrupted = 0;
    int finished = 0;
    for (int i = 0; i < 8; ++i) {
        Snapshot before = TakeSnapshot(dir.Path);
        char backup[32];
        std::snprintf(backup, sizeof backup, "LARGE.%03d", finished + 1);
        StartedRun started = StartTalvorn(dir.Path, {LargeName, "A", "line " + std::to_string(i)}, outputs / "out");
        std::this_thread::sleep_for(std::chrono::milliseconds(40 * i));
        kill(started.Pid, signals[i % 3]);
        RunResult run = WaitTalvorn(started);
        Snapshot after = TakeSnapshot(dir.Path);
        EditFacts facts{LargeName, "LARGE.GET", backup, "", false};
        if (run.ExitCode == 255)
            ++interrupted;
        else if (run.ExitCode == 0)
            ++finished;
        else
            EXPECT_GT(run.ExitCode, 128) << "exit code " << run.ExitCode << ": " << run.Output;
        std::vector<std::string> problems = CheckEndedRun(before, after, facts, run.ExitCode == 0 ? 0 : 255);
        EXPECT_TRUE(problems.empty()) << "signal after " << 40 * i << " ms" << Joined(problems);
    }
    std::cout << "[ figures  ] signals from outside: " << interrupted << " runs interrupted, " << finished
              << " finished first" << std::endl;
}

// A run that waits for the command of --validate still ends when it is
// interrupted: the command is asked to end (one that does not is killed), and the
// target is as it was. The command here would sleep for a minute; one that holds
// back the request to end would sleep on after it.
TEST(InterruptionFromOutside, EndsACommandOfValidateItWaitsFor)
{
    const std::pair<std::string, int> cases[] = {{"", SIGTERM}, {"trap '' TERM; ", SIGTERM}, {"", SIGUSR1}};
    for (const auto& [hold, signal] : cases) {
        ScratchDir dir;
        ScratchDir place;
        WriteBytes(dir / "DATA.TXT", "alpha\r\nbeta\r\n");
        fs::path script = place / "slow.sh";
        WriteBytes(script, "#!/bin/sh\n" + hold + ": > \"$(dirname \"$0\")/started\"\nexec sleep 60\n");
        fs::permissions(script, fs::perms::owner_all);
        Snapshot before = TakeSnapshot(dir.Path);
        StartedRun started = StartTalvorn(
            dir.Path, {"--validate", script.string() + " %s", "DATA.TXT", "R", "beta", "X"}, place / "out");
        auto waited = std::chrono::steady_clock::now();
        while (!fs::exists(place / "started") && std::chrono::steady_clock::now() - waited < std::chrono::seconds(20))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(place / "started")) << "the command did not start";
        auto sent = std::chrono::steady_clock::now();
        kill(started.Pid, signal);
        // Long before the command's minute is up: the run did not wait for it.
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid(started.Pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() - sent < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ended == 0) {
            kill(started.Pid, SIGKILL);
            waitpid(started.Pid, &status, 0);
        }
        ASSERT_EQ(ended, started.Pid) << "the run waited on for the command " << hold;
        EXPECT_EQ(ExitCodeOf(status), 255) << hold << ReadBytes(place / "out");
        std::vector<std::string> problems = CheckEndedRun(
            before, TakeSnapshot(dir.Path), EditFacts{"DATA.TXT", "DATA.GET", "DATA.001", "", false}, 255);
        EXPECT_TRUE(problems.empty()) << hold << Joined(problems);
    }
}

}  // namespace
