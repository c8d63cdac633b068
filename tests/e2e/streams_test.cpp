// What a caller reads on the standard output and the standard error apart when a
// run fails: the plain reason and the run-time error line, an output that is only
// ever a diff under --diff, and runs started with closed standard streams.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sstream>

#include "support/console.h"
#include "support/e2e.h"
#include "support/launch.h"

namespace {

using Files = std::map<std::string, std::string>;

const std::string Sample = "port=8080\nhost=a\n";
const std::string Changed = "port=1\nhost=a\n";
const std::string Diff = "--- DATA.TXT\n+++ DATA.TXT\n@@ -1,2 +1,2 @@\n-port=8080\n+port=1\n host=a\n";

std::vector<std::string> EditParams(bool diff)
{
    std::vector<std::string> params{"DATA.TXT", "R", "port=8080", "port=1"};
    if (diff)
        params.insert(params.begin(), "--diff");
    return params;
}

// The program under strace with one fault put into one of its calls.
ConsoleResult RunWithFault(const ScratchDir& dir, const std::string& injection, const std::vector<std::string>& params,
                           ErrorTo errorTo)
{
    std::vector<std::string> argv{"strace",    "-f", "-qq", "-o", (dir / "trace").string(), "-e", "inject=" + injection,
                                  TALVORN_PATH};
    argv.insert(argv.end(), params.begin(), params.end());
    ConsoleResult run = RunCommand(dir.Path, argv, errorTo);
    fs::remove(dir / "trace");
    return run;
}

// The system call name of a line of strace -f output ("PID  name(...").
std::string CallName(const std::string& line)
{
    std::size_t at = line.find_first_not_of("0123456789 ");
    std::size_t open = line.find('(');
    if (at == std::string::npos || open == std::string::npos || open < at)
        return std::string();
    return line.substr(at, open - at);
}

// Which call of its name (1 for the first) is the first call named call that a
// clean run of the program makes after its first call named after ("" for the
// start): the place for a fault, whatever else the run does before it.
int OrdinalIn(const fs::path& trace, const std::string& call, const std::string& after)
{
    std::istringstream lines(ReadBytes(trace));
    int seen = 0;
    bool passed = after.empty();
    for (std::string line; std::getline(lines, line);) {
        std::string name = CallName(line);
        if (name == call) {
            ++seen;
            if (passed)
                return seen;
        }
        if (name == after)
            passed = true;
    }
    return -1;
}

// The run with a fault in the first call named call after the first named after.
ConsoleResult RunWithFaultAt(const std::string& call, const std::string& after, const std::string& error,
                             const std::vector<std::string>& params, ScratchDir& dir)
{
    int ordinal = -1;
    {
        ScratchDir clean;
        WriteBytes(clean / "DATA.TXT", Sample);
        std::vector<std::string> argv{"strace", "-f", "-qq", "-o", (clean / "trace").string(), TALVORN_PATH};
        argv.insert(argv.end(), params.begin(), params.end());
        ConsoleResult run = RunCommand(clean.Path, argv, ErrorTo::Pipe);
        ordinal = OrdinalIn(clean / "trace", call, after);
        EXPECT_GT(ordinal, 0) << "a clean run makes no " << call << " after " << after << ": " << run.ErrorOutput;
    }
    std::string injection = call + ":error=" + error + ":when=" + std::to_string(ordinal);
    return RunWithFault(dir, injection, params, ErrorTo::Pipe);
}

struct FaultCase {
    const char* Call;
    const char* After;  // the fault is in the first Call after the first call of this name
    const char* Error;
    std::vector<std::string> Params;  // --diff goes in front of them too
    std::string Reason;
    std::string Line;  // the run-time error line
    int ExitCode;
};

}  // namespace

// Each kind of run-time error, from taking the hold name to the last flush: the
// plain reason on the standard error, the run-time error line where it always was
// or, under --diff, on the standard error too, and the file as it was. Under
// --diff the standard output stays empty even where the failure came after the
// new contents were in place.
TEST(RunTimeErrors, SayWhatFailedAndLeaveTheDiffOutputEmpty)
{
    const std::vector<std::string> edit = EditParams(false);
    const FaultCase cases[] = {
        {"linkat", "", "EACCES", edit, "talvorn: cannot take the hold name DATA.GET in .: Permission denied",
         "Runtime error 005 at 0001:0013.", 5},
        {"write", "linkat", "ENOSPC", edit,
         "talvorn: cannot write the new contents of DATA.TXT: No space left on device",
         "Runtime error 101 at 0002:0002.", 101},
        {"fsync", "linkat", "EIO", edit,
         "talvorn: cannot flush the hold name DATA.GET in . to disk: Input/output error",
         "Runtime error 162 at 0001:001B.", 162},
        {"fsync", "write", "EIO", edit,
         "talvorn: cannot flush the new contents of DATA.TXT to disk: Input/output error",
         "Runtime error 162 at 0002:0005.", 162},
        {"renameat", "", "EACCES", edit, "talvorn: cannot put the new contents in place of DATA.TXT: Permission denied",
         "Runtime error 005 at 0002:0007.", 5},
        {"renameat2", "", "EACCES", edit, "talvorn: cannot name the backup DATA.001 in .: Permission denied",
         "Runtime error 005 at 0001:0021.", 5},
        {"fsync", "renameat2", "EIO", edit, "talvorn: cannot flush the directory . to disk: Input/output error",
         "Runtime error 162 at 0001:0022.", 162},
        // A refusal whose log line cannot be written.
        {"write",
         "",
         "ENOSPC",
         {"NONE.TXT", "R", "a", "b"},
         "talvorn: cannot write to the log TALVORN.LOG: No space left on device",
         "Runtime error 101 at 0003:0001.",
         101},
    };
    for (const FaultCase& c : cases) {
        for (bool diff : {false, true}) {
            ScratchDir dir;
            WriteBytes(dir / "DATA.TXT", Sample);
            std::vector<std::string> params = c.Params;
            if (diff)
                params.insert(params.begin(), "--diff");
            std::string label =
                std::string(c.Call) + " after " + c.After + " " + c.Error + (diff ? " with --diff" : "");
            ConsoleResult run = RunWithFaultAt(c.Call, c.After, c.Error, params, dir);
            ASSERT_NE(run.ExitCode, 127) << "strace did not start the program";
            EXPECT_EQ(run.ExitCode, c.ExitCode) << label << ": " << run.ErrorOutput;
            std::string line = c.Line + "\r\n";
            EXPECT_EQ(run.Output, diff ? "" : line) << label;
            EXPECT_EQ(run.ErrorOutput, c.Reason + "\n" + (diff ? line : "")) << label;
            Files left = DirContents(dir.Path);
            // The log that took no line is there, empty.
            if (c.Params[0] == "NONE.TXT" && left.count("TALVORN.LOG") == 1 && left["TALVORN.LOG"].empty())
                left.erase("TALVORN.LOG");
            EXPECT_EQ(left, (Files{{"DATA.TXT", Sample}})) << label;
        }
    }
}

// A person at a terminal reads the same lines; a run-time error points to no usage.
TEST(RunTimeErrors, ReadTheSameAtATerminal)
{
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", Sample);
    ConsoleResult run = RunWithFault(dir, "renameat2:error=EACCES:when=1", EditParams(true), ErrorTo::Terminal);
    EXPECT_EQ(run.ExitCode, 5);
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(run.ErrorOutput, "talvorn: cannot name the backup DATA.001 in .: Permission denied\n"
                               "Runtime error 005 at 0001:0021.\r\n");
    EXPECT_EQ(DirContents(dir.Path), (Files{{"DATA.TXT", Sample}}));
}

// Where even the put-back fails (a disk that turns read-only under the run), the
// target's name keeps the new contents: the caller is told which name holds the
// previous ones, a name that no run replaces (the hold name stops the next run).
TEST(RunTimeErrors, APutBackThatFailsTooSaysWhereThePreviousContentsStay)
{
    ScratchDir traces;
    std::vector<std::string> argv{"strace", "-f", "-qq", "-o", (traces / "trace").string(), TALVORN_PATH};
    const std::vector<std::string> edit = EditParams(false);
    argv.insert(argv.end(), edit.begin(), edit.end());
    int directoryFlush = -1;
    {
        ScratchDir clean;
        WriteBytes(clean / "DATA.TXT", Sample);
        ASSERT_EQ(RunCommand(clean.Path, argv, ErrorTo::Pipe).ExitCode, 0);
        directoryFlush = OrdinalIn(traces / "trace", "fsync", "renameat2");
        ASSERT_GT(directoryFlush, 0);
    }
    struct Case {
        std::string Fault, Reason, Keeper, Line;
    };
    const Case cases[] = {
        {"renameat2:error=EROFS:when=1", "cannot name the backup DATA.001 in .: Read-only file system", "DATA.GET",
         "Runtime error 150 at 0001:0021."},
        {"fsync:error=EIO:when=" + std::to_string(directoryFlush),
         "cannot flush the directory . to disk: Input/output error", "DATA.001", "Runtime error 162 at 0001:0022."},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        WriteBytes(dir / "DATA.TXT", Sample);
        std::vector<std::string> faulty = argv;
        // The first renameat put the new contents in place; every later one fails.
        faulty.insert(faulty.begin() + 5, {"-e", "inject=" + c.Fault, "-e", "inject=renameat:error=EROFS:when=2+"});
        ConsoleResult run = RunCommand(dir.Path, faulty, ErrorTo::Pipe);
        EXPECT_EQ(run.Output, c.Line + "\r\n") << c.Fault;
        EXPECT_EQ(run.ErrorOutput, "talvorn: " + c.Reason +
                                       "\ntalvorn: cannot put the previous contents of DATA.TXT back from " + c.Keeper +
                                       " in ., where they stay: Read-only file system\n")
            << c.Fault;
        EXPECT_EQ(DirContents(dir.Path), (Files{{"DATA.TXT", Changed}, {c.Keeper, Sample}})) << c.Fault;
    }
}

// The diff goes out once the change stands: where it cannot be written then, the
// change stays, the caller is told, and the run ends as the edit did.
TEST(DiffOutput, ThatCannotBeWrittenLeavesTheChangeInPlace)
{
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", Sample);
    std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" >/dev/full", TALVORN_PATH};
    for (const std::string& param : EditParams(true))
        argv.push_back(param);
    ConsoleResult run = RunCommand(dir.Path, argv, ErrorTo::Pipe);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.ErrorOutput, "talvorn: cannot write the diff to the standard output: No space left on device; "
                               "the change of DATA.TXT stands\n");
    EXPECT_EQ(DirContents(dir.Path), (Files{{"DATA.TXT", Changed}, {"DATA.001", Sample}}));

    // The same edit with an output that takes it shows the diff, and nothing else.
    ScratchDir shown;
    WriteBytes(shown / "DATA.TXT", Sample);
    ConsoleResult ok = RunTalvornOn(shown.Path, EditParams(true), ErrorTo::Pipe);
    EXPECT_EQ(ok.ExitCode, 0);
    EXPECT_EQ(ok.Output, Diff);
    EXPECT_EQ(ok.ErrorOutput, "");
}

namespace {

// The program started by a shell that closes some of its standard streams first
// (redirection such as "<&- >&-"); the streams left open are captured.
ConsoleResult RunWithClosed(const fs::path& dir, const std::string& redirection, const std::vector<std::string>& params)
{
    std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" " + redirection, TALVORN_PATH};
    argv.insert(argv.end(), params.begin(), params.end());
    return RunCommand(dir, argv, ErrorTo::Pipe);
}

}  // namespace

// A stream that is closed when the run starts is the null device for the run, so
// that no file of the run takes its number: the diff, a message or the output of
// the validation command never lands in the log, the new contents or the backup.
TEST(ClosedStreams, NoFileOfTheRunTakesTheirPlace)
{
    // The validation command writes to both of its streams, which are the
    // program's standard error.
    ScratchDir tools;
    WriteBytes(tools / "noisy", "#!/bin/sh\necho noise\necho noise >&2\n");
    fs::permissions(tools / "noisy", fs::perms::owner_all);
    const std::string noisy = (tools / "noisy").string() + "~%s";
    const std::pair<const char*, bool> redirections[] = {
        {"<&-", true}, {">&-", false}, {"2>&-", true}, {"<&- >&- 2>&-", false}};
    for (const auto& [redirection, outputOpen] : redirections) {
        ScratchDir dir;
        WriteBytes(dir / "DATA.TXT", Sample);
        ConsoleResult edit = RunWithClosed(dir.Path, redirection,
                                           {"--diff", "--validate", noisy, "DATA.TXT", "R", "port=8080", "port=1"});
        EXPECT_EQ(edit.ExitCode, 0) << redirection << ": " << edit.ErrorOutput;
        EXPECT_EQ(DirContents(dir.Path), (Files{{"DATA.TXT", Changed}, {"DATA.001", Sample}})) << redirection;
        EXPECT_EQ(edit.Output, outputOpen ? Diff : "") << redirection;

        ConsoleResult refused = RunWithClosed(dir.Path, redirection, {"NONE.TXT", "R", "a", "b"});
        EXPECT_EQ(refused.ExitCode, 1) << redirection;
        EXPECT_EQ(refused.Output, "") << redirection;
        EXPECT_EQ(LogMessages(dir.Path), (std::vector<std::string>{"TALVORN: Filename NONE.TXT not found"}))
            << redirection;
        EXPECT_EQ(DirContents(dir.Path).at("DATA.TXT"), Changed) << redirection;
        EXPECT_EQ(DirContents(dir.Path).at("DATA.001"), Sample) << redirection;
    }
}

// A standard error that nobody reads any more (a closed pipe) changes nothing: the
// refusal is logged and ends with 1, the edit with 0.
TEST(ClosedStreams, AClosedPipeOnTheStandardErrorIsIgnored)
{
    ScratchDir dir;
    ScratchDir outputs;
    WriteBytes(dir / "DATA.TXT", Sample);
    const std::vector<std::string> refusal{"NONE.TXT", "R", "a", "b"};
    int exitCodes[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        close(ends[0]);  // the reader is gone before the program starts
        Launch launch;
        launch.Argv = {TALVORN_PATH};
        for (const std::string& param : i == 0 ? refusal : EditParams(true))
            launch.Argv.push_back(param);
        launch.Dir = dir.Path.string();
        launch.OutputFile = (outputs / ("out" + std::to_string(i))).string();
        launch.ErrorOutput = ends[1];
        pid_t child = StartChild(launch);
        close(ends[1]);
        ASSERT_GT(child, 0);
        exitCodes[i] = ExitCodeOf(WaitChild(child));
    }
    EXPECT_EQ(exitCodes[0], 1);
    EXPECT_EQ(exitCodes[1], 0);
    EXPECT_EQ(LogMessages(dir.Path), (std::vector<std::string>{"TALVORN: Filename NONE.TXT not found"}));
    EXPECT_EQ(DirContents(dir.Path).at("DATA.TXT"), Changed);
    EXPECT_EQ(DirContents(dir.Path).at("DATA.001"), Sample);
    EXPECT_EQ(ReadBytes(outputs / "out1"), Diff);
}

// Another program that shares a pipe or a terminal with the run may have made it
// non-blocking: a diff larger than the pipe holds, read only once the pipe is full,
// still comes whole, and a list of edits on the standard input that is written a
// while after the start is still read.
TEST(NonBlockingStreams, AreWaitedForAsBlockingOnesAre)
{
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += "line " + std::to_string(i) + "\n";
    const std::vector<std::string> edit{"--diff", "DATA.TXT", "RP", "line", "LINE"};
    ScratchDir shown;
    WriteBytes(shown / "DATA.TXT", many);
    ConsoleResult expected = RunTalvornOn(shown.Path, edit, ErrorTo::Pipe);
    ASSERT_EQ(expected.ExitCode, 0);

    ScratchDir dir;
    ScratchDir outputs;
    WriteBytes(dir / "DATA.TXT", many);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
    int room = fcntl(ends[0], F_GETPIPE_SZ);
    ASSERT_LT(static_cast<std::size_t>(room), expected.Output.size());
    Launch launch;
    launch.Argv = {TALVORN_PATH};
    launch.Argv.insert(launch.Argv.end(), edit.begin(), edit.end());
    launch.Dir = dir.Path.string();
    launch.Output = ends[1];
    int errors = open((outputs / "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(errors, 0);
    launch.ErrorOutput = errors;
    launch.Close = {ends[0]};
    pid_t child = StartChild(launch);
    close(ends[1]);
    close(errors);
    ASSERT_GT(child, 0);
    // Nothing is read until the pipe is full, and a little longer, so that the run
    // meets a full pipe.
    for (int waited = 0, held = 0; waited < 1000 && held < room; ++waited) {
        usleep(10000);
        ASSERT_EQ(ioctl(ends[0], FIONREAD, &held), 0);
    }
    usleep(100000);
    std::string diff;
    char piece[4096];
    for (ssize_t n; (n = read(ends[0], piece, sizeof piece)) != 0;) {
        if (n < 0 && errno != EINTR)
            break;
        if (n > 0)
            diff.append(piece, static_cast<std::size_t>(n));
    }
    close(ends[0]);
    EXPECT_EQ(ExitCodeOf(WaitChild(child)), 0);
    EXPECT_EQ(ReadBytes(outputs / "errors"), "");
    EXPECT_EQ(diff, expected.Output);
    EXPECT_EQ(ReadBytes(dir / "DATA.001"), many);

    ScratchDir listed;
    WriteBytes(listed / "DATA.TXT", Sample);
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(fcntl(input[0], F_SETFL, fcntl(input[0], F_GETFL) | O_NONBLOCK), 0);
    Launch reading;
    reading.Argv = {TALVORN_PATH, "--edits", "-", "DATA.TXT"};
    reading.Dir = listed.Path.string();
    reading.Input = input[0];
    reading.OutputFile = (outputs / "output").string();
    reading.Close = {input[1]};
    child = StartChild(reading);
    close(input[0]);
    ASSERT_GT(child, 0);
    usleep(200000);
    const std::string list = "R port=8080 port=1\n";
    // A run that gave up on the list has closed the pipe: then the write fails, not the test.
    auto previous = signal(SIGPIPE, SIG_IGN);
    ssize_t wrote = write(input[1], list.data(), list.size());
    signal(SIGPIPE, previous);
    EXPECT_EQ(wrote, static_cast<ssize_t>(list.size()));
    close(input[1]);
    EXPECT_EQ(ExitCodeOf(WaitChild(child)), 0);
    EXPECT_EQ(ReadBytes(outputs / "output"), "");
    EXPECT_EQ(DirContents(listed.Path), (Files{{"DATA.TXT", Changed}, {"DATA.001", Sample}}));

    // A blocking socket with a time limit for sending that its owner set, whose reader
    // takes nothing: the limit stands, and the run does not wait for ever.
    ScratchDir timed;
    WriteBytes(timed / "DATA.TXT", many);
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    timeval limit{0, 200000};
    ASSERT_EQ(setsockopt(sockets[1], SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit), 0);
    Launch stuck;
    stuck.Argv = {"timeout", "-s", "KILL", "20", TALVORN_PATH};
    stuck.Argv.insert(stuck.Argv.end(), edit.begin(), edit.end());
    stuck.Dir = timed.Path.string();
    stuck.Output = sockets[1];
    errors = open((outputs / "stuck").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(errors, 0);
    stuck.ErrorOutput = errors;
    stuck.Close = {sockets[0]};
    child = StartChild(stuck);
    close(sockets[1]);
    close(errors);
    ASSERT_GT(child, 0);
    EXPECT_EQ(ExitCodeOf(WaitChild(child)), 0) << "137 means it waited for ever";
    close(sockets[0]);
    EXPECT_EQ(ReadBytes(outputs / "stuck"),
              "talvorn: cannot write the diff to the standard output: Resource temporarily "
              "unavailable; the change of DATA.TXT stands\n");
    EXPECT_EQ(ReadBytes(timed / "DATA.001"), many);
}

// A user who may read a file but not write its directory, and a file that user
// may not read: the plain reason says what was refused; the log keeps its "not
// found" line where the directory takes it.
TEST(OtherUser, RefusedRightsAreNamed)
{
    if (geteuid() != 0 || std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true") != 0)
        GTEST_SKIP() << "needs root and setpriv to run as another user";
    ScratchDir dir;
    fs::permissions(dir.Path, fs::perms::all);
    fs::create_directory(dir / "ro");
    WriteBytes(dir / "ro" / "DATA.TXT", Sample);
    WriteBytes(dir / "SECRET.TXT", Sample);
    fs::permissions(dir / "SECRET.TXT", fs::perms::owner_read | fs::perms::owner_write);
    const std::vector<std::string> asOther{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", TALVORN_PATH};

    std::vector<std::string> argv = asOther;
    for (const char* param : {"--diff", "ro/DATA.TXT", "R", "port=8080", "port=1"})
        argv.push_back(param);
    ConsoleResult ro = RunCommand(dir.Path, argv, ErrorTo::Pipe);
    EXPECT_EQ(ro.ExitCode, 5);
    EXPECT_EQ(ro.Output, "") << "a caller that tests for a diff would think the file changed";
    EXPECT_EQ(ro.ErrorOutput, "talvorn: cannot take the hold name DATA.GET in ro: Permission denied\n"
                              "Runtime error 005 at 0001:0013.\r\n");
    EXPECT_EQ(DirContents(dir / "ro"), (Files{{"DATA.TXT", Sample}}));

    argv = asOther;
    for (const char* param : {"SECRET.TXT", "R", "port=8080", "port=1"})
        argv.push_back(param);
    ConsoleResult secret = RunCommand(dir.Path, argv, ErrorTo::Pipe);
    EXPECT_EQ(secret.ExitCode, 1);
    EXPECT_EQ(secret.Output, "");
    EXPECT_EQ(secret.ErrorOutput,
              "talvorn: Filename SECRET.TXT not found\ntalvorn: cannot open SECRET.TXT: Permission denied\n");
    EXPECT_EQ(LogMessages(dir.Path), (std::vector<std::string>{"TALVORN: Filename SECRET.TXT not found"}));
    EXPECT_EQ(ReadBytes(dir / "SECRET.TXT"), Sample);
}
