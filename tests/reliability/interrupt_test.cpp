// Interruptions (SIGINT, SIGTERM, SIGHUP) at many points of a run on a large file:
// the run ends with 255 and leaves the target as it was, with no hold file and no
// temporary file. The signal is sent as the run enters a chosen system call, so
// each point is hit exactly, without timing.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include <sys/wait.h>

#include "reliability/edit_cases.h"
#include "support/launch.h"

namespace {

const std::string LargeName = "LARGE.TXT";

// A directory that another object removes.
struct ScratchDirView {
    fs::path Path;
    fs::path operator/(const std::string& name) const { return Path / name; }
};
// 27 MB of lines, or 55 MB for the full run.
void MakeLargeFile(const fs::path& dir)
{
    FILE* out = std::fopen((dir / LargeName).c_str(), "wb");
    ASSERT_NE(out, nullptr);
    char line[80];
    int lines = FullReliabilityRun() ? 1000000 : 500000;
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

// The first three in turn at the many points; every other interruption signal at
// every step of the commit in tests/security/signals_test.cpp.
const char* const Signals[] = {"SIGINT", "SIGTERM", "SIGHUP"};

// The points where a signal comes. The full run takes every call but the many
// reads, writes and signal polls, of which every fifteenth; the short run every
// second of the other calls and every fortieth of the frequent ones.
std::vector<TracedCall> InterruptionPoints(const std::vector<TracedCall>& calls)
{
    bool full = FullReliabilityRun();
    std::vector<TracedCall> points;
    std::map<std::string, int> seen;
    int others = 0;
    for (const auto& call : calls) {
#ifdef TALVORN_SANITIZED
        // The sanitizer's runtime checks its signal stack on the way out, after
        // the run's last look for a signal, and takes memory when it sees fit, so
        // that the n-th such call is not the same moment from one run to the next.
        if (call.Name == "sigaltstack" || IsMemoryCall(call.Name))
            continue;
#endif
        bool frequent = call.Name == "read" || call.Name == "write" || call.Name == "rt_sigpending";
        if (frequent ? seen[call.Name]++ % (full ? 15 : 40) == 0 : (full || others++ % 2 == 0))
            points.push_back(call);
    }
    return points;
}

struct PointOutcome {
    std::string Where;
    int ExitCode = 0;
    std::vector<std::string> Problems;
};

// Interrupts the edit at one point after another, in a directory of its own that
// holds a copy of the large file.
void InterruptAtPoints(const LargeEdit& edit, const fs::path& original, const fs::path& dir, const fs::path& trace,
                       const std::vector<TracedCall>& points, std::atomic<std::size_t>& next,
                       std::vector<PointOutcome>& outcomes)
{
    fs::create_directory(dir);
    fs::copy_file(original, dir / LargeName);
    for (std::size_t i = next++; i < points.size(); i = next++) {
        const TracedCall& call = points[i];
        const char* signal = Signals[i % 3];
        Snapshot before = TakeSnapshot(dir);
        std::string injection = call.Name + ":signal=" + signal + ":when=" + std::to_string(call.Ordinal);
        // Only the chosen call is traced, so that the run is slowed down as little as can be.
        // A call that a forced fallback fails must be traced for the fault to reach it.
        std::string traced = call.Name;
        if (!FallbackCall().empty()) {
            traced += ',';
            traced += FallbackCall();
        }
        std::vector<std::string> wrapper{
            "strace", "-f", "-qq", "-o", trace.string(), "-e", "trace=" + traced, "-e", "inject=" + injection};
        for (const auto& word : FallbackArgs())
            wrapper.push_back(word);
        RunResult run = RunWrapped(dir, wrapper, edit.Params);
        PointOutcome& outcome = outcomes[i];
        outcome.Where = std::string(edit.Label) + " with " + injection + " at " + call.Line;
        outcome.ExitCode = run.ExitCode;
        outcome.Problems =
            CheckEndedRun(before, TakeSnapshot(dir), EditFacts{LargeName, "LARGE.GET", "LARGE.001", "", false}, 255);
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

class InterruptionAtManyPoints : public testing::TestWithParam<std::size_t> {};

TEST_P(InterruptionAtManyPoints, EndsWith255AndTheTargetAsItWas)
{
    const LargeEdit& edit = LargeEdits[GetParam()];
    ScratchDir scratch;
    // In memory where that may be mounted, so that the flushes to disk of the many
    // runs cost nothing; the run does the same steps on any file system.
    SmallDisk memory(scratch / "memory", "2g");
    fs::path original = memory.Path / LargeName;
    ASSERT_NO_FATAL_FAILURE(MakeLargeFile(memory.Path));
    std::vector<TracedCall> calls;
    {
        // The listing is taken on a copy, and the copy's result thrown away.
        ScratchDir listing;
        fs::copy_file(original, listing / LargeName);
        calls = ListCalls(listing.Path, edit.Params, scratch / "listing.txt");
    }
    ASSERT_GT(calls.size(), 40u);
    std::vector<TracedCall> points = InterruptionPoints(calls);
    std::vector<PointOutcome> outcomes(points.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        std::string name = "worker" + std::to_string(w);
        workers.emplace_back(InterruptAtPoints, std::cref(edit), original, memory.Path / name,
                             scratch / (name + ".txt"), std::cref(points), std::ref(next), std::ref(outcomes));
    }
    for (auto& worker : workers)
        worker.join();
    for (const auto& outcome : outcomes)
        EXPECT_TRUE(outcome.Problems.empty()) << outcome.Where << Joined(outcome.Problems);
    std::cout << "[ figures  ] " << edit.Label << " on " << fs::file_size(original) / 1000000
              << " MB: interruption points covered " << points.size() << " of " << calls.size() << " calls"
              << std::endl;
}

std::string LargeEditName(const testing::TestParamInfo<std::size_t>& info) { return LargeEdits[info.param].Label; }

INSTANTIATE_TEST_SUITE_P(LargeFile, InterruptionAtManyPoints, testing::Range<std::size_t>(0, 4), LargeEditName);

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
