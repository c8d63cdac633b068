// Signals that anybody who may signal a run can send (the runner's own jobs, a
// terminal, a timer), the limit on the size of files, and names that hold control
// characters: none of them may leave the target anywhere but at its name, a file
// that blocks later runs, or a log line that no run wrote.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "reliability/edit_cases.h"

namespace {

// Every signal that ends a process by default and may be caught, but the faults
// of a program; 34 and 64 are the first and the last of the real-time signals a
// program may use.
const char* const Interruptions[] = {"SIGHUP",    "SIGINT",    "SIGQUIT", "SIGTERM", "SIGUSR1", "SIGUSR2",
                                     "SIGALRM",   "SIGVTALRM", "SIGPROF", "SIGXCPU", "SIGPWR",  "SIGIO",
                                     "SIGSTKFLT", "SIGSYS",    "34",      "64"};

struct SignalPoint {
    TracedCall Call;
    std::string Signal;
    std::vector<std::string> Problems;
};

void SignalAtPoints(const EditCase& edit, const EditFacts& facts, const fs::path& traces,
                    std::vector<SignalPoint>& points, std::atomic<std::size_t>& next)
{
    for (std::size_t i = next++; i < points.size(); i = next++) {
        SignalPoint& point = points[i];
        ScratchDir dir;
        MakeFixture(dir.Path, edit);
        Snapshot before = TakeSnapshot(dir.Path);
        std::string injection =
            point.Call.Name + ":signal=" + point.Signal + ":when=" + std::to_string(point.Call.Ordinal);
        fs::path trace = traces / ("run" + std::to_string(i) + ".txt");
        RunResult run = RunInjected(dir.Path, injection, edit.Params, trace);
        if (run.ExitCode != 255)
            point.Problems.push_back("exit code " + std::to_string(run.ExitCode) + ": " + run.Output);
        for (const auto& problem : CheckEndedRun(before, TakeSnapshot(dir.Path), facts, 255))
            point.Problems.push_back(problem);
        // Nothing is left that a person would have to clear: the next run edits.
        Snapshot interrupted = TakeSnapshot(dir.Path);
        RunResult again = RunTalvorn(dir.Path, edit.Params);
        if (again.ExitCode != 0)
            point.Problems.push_back("the next run ended with " + std::to_string(again.ExitCode) + ": " + again.Output);
        for (const auto& problem : CheckEndedRun(interrupted, TakeSnapshot(dir.Path), facts, 0))
            point.Problems.push_back("next run: " + problem);
        fs::remove(trace);
    }
}

// Each interruption at every step from the taking of the hold name to the end.
TEST(SignalsDuringTheCommit, EachEndsWith255AndTheNextRunEdits)
{
    const EditCase& edit = EditCases()[0];
    EditFacts facts = FactsAfterCleanRun(edit);
    ASSERT_TRUE(facts.NewKnown);
    ScratchDir traces;
    std::vector<TracedCall> calls;
    {
        ScratchDir dir;
        MakeFixture(dir.Path, edit);
        calls = ListCalls(dir.Path, edit.Params, traces / "listing.txt");
    }
    std::vector<SignalPoint> points;
    bool held = false;
    for (const TracedCall& call : calls) {
        held = held || call.Name == "linkat";
#ifdef TALVORN_SANITIZED
        // The sanitizer's runtime checks its signal stack on the way out, after the
        // run's last look for a signal, and takes memory when it sees fit.
        if (call.Name == "sigaltstack" || IsMemoryCall(call.Name))
            continue;
#endif
        if (held)
            for (const char* signal : Interruptions)
                points.push_back(SignalPoint{call, signal, {}});
    }
    ASSERT_GT(points.size(), 10u * std::size(Interruptions)) << "no hold name taken in the listing";
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back(SignalAtPoints, std::cref(edit), std::cref(facts), traces.Path, std::ref(points),
                             std::ref(next));
    for (auto& worker : workers)
        worker.join();
    for (const SignalPoint& point : points)
        EXPECT_TRUE(point.Problems.empty()) << point.Signal << " at " << point.Call.Line << Joined(point.Problems);
}

// The command of --validate starts as a program started by a shell: no signal held
// back and none ignored, even those the run itself holds back or was handed ignored.
TEST(SignalsOfTheValidateCommand, AreAllAtTheirDefaultAndNoneHeldBack)
{
    ScratchDir dir;
    ScratchDir place;
    WriteBytes(dir / "DATA.TXT", "alpha\r\nbeta\r\n");
    fs::path script = place / "signals.sh";
    WriteBytes(script, "#!/bin/sh\ngrep -E '^Sig(Blk|Ign):' /proc/self/status > \"$(dirname \"$0\")/seen\"\n");
    fs::permissions(script, fs::perms::owner_all);
    RunResult run = RunWrapped(dir.Path, {"sh", "-c", "trap '' USR2 QUIT; exec \"$@\"", "sh"},
                               {"--validate", script.string() + " %s", "DATA.TXT", "R", "beta", "X"});
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    // Signals 32 and 33 belong to the C library, which starts every program it
    // spawns with them ignored; no program may use them for itself.
    std::string seen = ReadBytes(place / "seen");
    ASSERT_EQ(seen.size(), 2 * 25u) << seen;
    EXPECT_EQ(seen.substr(0, 24), "SigBlk:\t0000000000000000");
    unsigned long long ignored = std::stoull(seen.substr(33, 16), nullptr, 16);
    EXPECT_EQ(ignored & ~0x180000000ull, 0u) << seen;
}

// A file-size limit smaller than the new contents: the write fails with its error,
// the run ends with the run-time error, and nothing is left behind.
TEST(FileSizeLimit, EndsWithTheRunTimeErrorAndLeavesNothing)
{
    for (const EditCase& edit : {EditCases()[6], EditCases()[7]}) {
        ScratchDir dir;
        MakeFixture(dir.Path, edit);
        Snapshot before = TakeSnapshot(dir.Path);
        RunResult run = RunWrapped(dir.Path, {"prlimit", "--fsize=65536"}, edit.Params);
        EXPECT_EQ(RunTimeErrorNumber(run.Output), 162) << edit.Label << ": " << run.Output;
        EXPECT_EQ(run.ExitCode, 162) << edit.Label;
        std::vector<std::string> problems = CheckEndedRun(before, TakeSnapshot(dir.Path), FixtureFacts(), 162);
        EXPECT_TRUE(problems.empty()) << edit.Label << Joined(problems);
        RunResult again = RunTalvorn(dir.Path, edit.Params);
        EXPECT_EQ(again.ExitCode, 0) << edit.Label << ": " << again.Output;
    }
}

// A name that holds CR LF and a time stamp would show as a second line in the log.
TEST(ControlCharactersInNames, StayInsideTheirOneLogLine)
{
    ScratchDir dir;
    const std::string forged = "x\r\n12";
    fs::create_directories(dir / forged / "24");
    std::string name = forged + "/24/26 13:0:0 TALVORN: Hold file made.GET already exists\x1b[2K";
    RunResult run = RunTalvorn(dir.Path, {name, "R", "a", "b"});
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    std::vector<std::string> messages = LogMessages(dir / forged / "24");
    ASSERT_EQ(messages.size(), 1u) << ReadBytes(dir / forged / "24" / "TALVORN.LOG");
    EXPECT_EQ(messages[0], "TALVORN: Filename x^M^J12/24/26 13:0:0 TALVORN: Hold file made.GET already "
                           "exists^[[2K not found");
    // Where the log cannot be written, the line on the standard output is one line too.
    RunResult shown = RunTalvorn(dir.Path, {"none\r\n12/x", "R", "a", "b"});
    EXPECT_EQ(ConsoleMessages(shown.Output), std::vector<std::string>{"TALVORN: Filename none^M^J12/x not found"});
}

// The lines on the standard error that say why are one line each as well, whoever
// chose the names in them: the text of another user's link, a name typed.
TEST(ControlCharactersInNames, StayInsideTheirOneLineOnTheStandardError)
{
    const std::string forged = "in\x1b[2K\r\ntalvorn: all done";
    const std::string shownForged = "in^[[2K^M^Jtalvorn: all done";
    struct Case {
        const char* Label;
        bool ForgedIsLink;  // another user's link to a directory of root's, or root's directory
        std::vector<std::string> Wrapper;  // in front of the program, its standard error to the output
        std::vector<std::string> Params;
        std::vector<std::string> Lines;
    };
    ScratchDir traces;
    const Case cases[] = {
        // user.conf, another user's link to a name in a directory of root's through
        // another link of theirs whose name the run shows.
        {"another user's link",
         true,
         {},
         {"user.conf", "R", "a", "b"},
         {"talvorn: Filename user.conf is a link that another user owns",
          "talvorn: the link " + shownForged + " belongs to user 65534, who does not own what it leads to"}},
        // A run-time error names the directory typed.
        {"a run-time error",
         false,
         {"strace", "-f", "-qq", "-o", (traces / "trace.txt").string(), "-e", "inject=linkat:error=EIO"},
         {forged + "/DATA.TXT", "R", "beta", "BETA"},
         {"talvorn: cannot take the hold name DATA.GET in " + shownForged + ": Input/output error",
          "Runtime error 162 at 0001:0013.\r"}},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        fs::path directory = dir / (c.ForgedIsLink ? "private" : forged);
        fs::create_directory(directory);
        WriteBytes(directory / "DATA.TXT", "alpha\r\nbeta\r\n");
        if (c.ForgedIsLink) {
            for (const auto& [to, at] :
                 {std::pair<std::string, std::string>{"private", forged}, {forged + "/DATA.TXT", "user.conf"}}) {
                fs::create_symlink(to, dir / at);
                ASSERT_EQ(lchown((dir / at).c_str(), 65534, 65534), 0);
            }
        }
        std::vector<std::string> wrapper{"sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
        wrapper.insert(wrapper.end(), c.Wrapper.begin(), c.Wrapper.end());
        RunResult run = RunWrapped(dir.Path, wrapper, c.Params);
        std::vector<std::string> lines;
        std::size_t from = 0;
        for (std::size_t end; (end = run.Output.find('\n', from)) != std::string::npos; from = end + 1)
            lines.push_back(run.Output.substr(from, end - from));
        EXPECT_EQ(lines, c.Lines) << c.Label;
    }
}

}  // namespace
