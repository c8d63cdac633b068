// Runs held still at one of their steps (under strace, as they leave a system call)
// while something else happens to the directory: another local user swaps names
// for links, someone moves the hold name away, another run tries the same target.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <thread>

#include "reliability/edit_cases.h"

namespace {

constexpr uid_t Nobody = 65534;
constexpr int HoldMs = 250;
// A line that the edit would change, were it ever to reach this file.
const std::string Secret = "TOP SECRET\r\nbeta\r\n";
const std::vector<std::string> EditParams{"DATA.TXT", "R", "beta", "BETA"};

// The calls of an undisturbed run at which a run can be held, each once.
std::vector<TracedCall> HoldPoints(const std::string& fixture)
{
    ScratchDir listing;
    ScratchDir traces;
    WriteBytes(listing / "DATA.TXT", fixture);
    std::vector<TracedCall> points;
    for (const auto& call : ListCalls(listing.Path, EditParams, traces / "listing.txt")) {
        if (!CanHoldAt(call.Name))
            continue;
        // The full run holds at every such call; the short one at those on names.
        bool onNames = call.Name != "read" && call.Name != "write" && call.Name != "mmap" && call.Name != "fcntl" &&
                       call.Name != "lseek";
        if (FullReliabilityRun() || onNames)
            points.push_back(call);
    }
    return points;
}

struct StatOf {
    bool Exists = false;
    mode_t Mode = 0;
    uid_t Owner = 0;
    ino_t Inode = 0;
    std::string Bytes;
    bool operator==(const StatOf&) const = default;
};

StatOf Look(const fs::path& path)
{
    StatOf state;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return state;
    state.Exists = true;
    state.Mode = st.st_mode;
    state.Owner = st.st_uid;
    state.Inode = st.st_ino;
    if (S_ISREG(st.st_mode))
        state.Bytes = ReadBytes(path);
    return state;
}

class SwapsByAnotherUser : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "acting as another user needs root";
        if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true") != 0)
            GTEST_SKIP() << "setpriv cannot change to the unprivileged user here";
    }
};

struct Swap {
    const char* Label;
    const char* Command;  // run as the other user in the target's directory
};

// What the other user plants, by a rename over the name so that no moment has it empty.
const Swap Swaps[] = {
    {"the target swapped for a link to a private file", "ln -s ../secret/PRIVATE.TXT .swap && mv -f .swap DATA.TXT"},
    {"the hold name swapped for a link to a private file", "ln -s ../secret/PRIVATE.TXT .swap && mv -f .swap DATA.GET"},
    {"the hold name swapped for a link to an endless FIFO", "ln -s ../secret/ENDLESS .swap && mv -f .swap DATA.GET"},
    {"the target swapped for a link to an endless FIFO", "ln -s ../secret/ENDLESS .swap && mv -f .swap DATA.TXT"},
};

// Root edits a file of its own in a directory that the other user may write; the
// other user swaps a name at one step of the run. No file outside the directory
// changes, and no file in it holds a byte of the private file.
TEST_F(SwapsByAnotherUser, AtEachStepNothingOutsideChangesAndNothingPrivateLeaks)
{
    const std::string fixture = FixtureText;
    std::vector<TracedCall> points = HoldPoints(fixture);
    ASSERT_GT(points.size(), 10u);
    std::mutex report;
    int held = 0;
    auto tryAll = [&](const Swap& swap) {
        for (const auto& point : points) {
            ScratchDir scratch;
            ASSERT_EQ(chmod(scratch.Path.c_str(), 0711), 0);
            fs::create_directory(scratch / "dir");
            fs::create_directory(scratch / "secret");
            ASSERT_EQ(chown((scratch / "dir").c_str(), Nobody, Nobody), 0);
            WriteBytes(scratch / "secret" / "PRIVATE.TXT", Secret);
            ASSERT_EQ(chmod((scratch / "secret" / "PRIVATE.TXT").c_str(), 0600), 0);
            ASSERT_EQ(mkfifo((scratch / "secret" / "ENDLESS").c_str(), 0666), 0);
            fs::path dir = scratch / "dir";
            WriteBytes(dir / "DATA.TXT", fixture);
            StatOf secretBefore = Look(scratch / "secret" / "PRIVATE.TXT");
            StatOf fifoBefore = Look(scratch / "secret" / "ENDLESS");

            PausedRun run = StartPaused(dir, EditParams, point.Name, point.Ordinal, HoldMs, scratch / "trace.txt",
                                        scratch / "out.txt");
            bool wasHeld = WaitUntilHeld(run, point.Name);
            if (wasHeld) {
                EXPECT_EQ(AsOtherUser(dir, swap.Command), 0) << swap.Label;
            }
            RunResult result = WaitPaused(run);
            std::lock_guard<std::mutex> lock(report);
            held += wasHeld;
            std::string where = std::string(swap.Label) + ", held at " + point.Line;
            EXPECT_NE(result.ExitCode, 124) << where << ": the run did not end";
            EXPECT_EQ(Look(scratch / "secret" / "PRIVATE.TXT"), secretBefore) << where;
            EXPECT_EQ(Look(scratch / "secret" / "ENDLESS"), fifoBefore) << where;
            for (const auto& entry : fs::directory_iterator(dir)) {
                if (!entry.is_symlink() && entry.is_regular_file()) {
                    EXPECT_EQ(ReadBytes(entry.path()).find("TOP SECRET"), std::string::npos)
                        << where << ": " << entry.path().filename() << " holds the private bytes";
                }
            }
        }
    };
    std::vector<std::thread> workers;
    for (const Swap& swap : Swaps)
        workers.emplace_back(tryAll, std::cref(swap));
    for (auto& worker : workers)
        worker.join();
    // Nearly every point must really have been held; a few of the last ones may pass unseen.
    EXPECT_GT(held, static_cast<int>(points.size() * std::size(Swaps) * 3 / 4));
    std::cout << "[ figures  ] " << points.size() << " steps x " << std::size(Swaps) << " swaps, " << held
              << " held and swapped" << std::endl;
}

// The call and its ordinal in an undisturbed run whose line holds the text.
TracedCall FindCall(const std::vector<TracedCall>& calls, const std::string& name, const std::string& text)
{
    for (const auto& call : calls)
        if (call.Name == name && call.Line.find(text) != std::string::npos)
            return call;
    return {};
}

std::vector<TracedCall> CallsOf(const std::vector<std::string>& params)
{
    ScratchDir listing;
    ScratchDir traces;
    MakeFixture(listing.Path, EditCases()[0]);
    return ListCalls(listing.Path, params, traces / "listing.txt");
}

// The edit started on the first fixture in dir and held for a second at the call.
PausedRun StartHeldEdit(const ScratchDir& dir, const ScratchDir& traces, const TracedCall& call)
{
    MakeFixture(dir.Path, EditCases()[0]);
    return StartPaused(dir.Path, EditParams, call.Name, call.Ordinal, 1000, traces / "trace.txt", traces / "out.txt");
}

// Someone moves the hold name away while the run is held after putting the new
// contents in place (as a person might with a hold file they take for a left-over):
// the backup is still written, from the previous file that the run holds, with its rights.
TEST(HeldRuns, AHoldNameMovedAwayStillGivesTheBackup)
{
    TracedCall commit = FindCall(CallsOf(EditParams), "rename", "\"DATA.TXT\"");
    if (commit.Name.empty())
        commit = FindCall(CallsOf(EditParams), "renameat", "\"DATA.TXT\"");
    ASSERT_FALSE(commit.Name.empty()) << "no rename onto the target in the run";
    ScratchDir dir;
    ScratchDir traces;
    MakeFixture(dir.Path, EditCases()[0]);
    ASSERT_EQ(chmod((dir / "DATA.TXT").c_str(), 0640), 0);
    PausedRun run =
        StartPaused(dir.Path, EditParams, commit.Name, commit.Ordinal, 500, traces / "trace.txt", traces / "out.txt");
    ASSERT_TRUE(WaitUntilHeld(run, commit.Name));
    fs::rename(dir / "DATA.GET", dir / "DATA.KEEP");
    RunResult result = WaitPaused(run);
    EXPECT_EQ(result.ExitCode, 0) << result.Output;
    EXPECT_EQ(ReadBytes(dir / "DATA.TXT"), "alpha\r\nBETA\r\ngamma\r\n");
    EXPECT_EQ(ReadBytes(dir / "DATA.002"), FixtureText);
    EXPECT_EQ(Look(dir / "DATA.002").Mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes(dir / "DATA.KEEP"), FixtureText);
    EXPECT_FALSE(fs::exists(dir / "DATA.GET"));
}

// While one run holds the hold name (the same file as the target), another run on
// that target finds the lock taken and refuses; the first run completes.
TEST(HeldRuns, ASecondNameWhoseLockIsHeldIsRefusedNotRemoved)
{
    TracedCall link = FindCall(CallsOf(EditParams), "linkat", "\"DATA.GET\"");
    ASSERT_FALSE(link.Name.empty());
    ScratchDir dir;
    ScratchDir traces;
    PausedRun run = StartHeldEdit(dir, traces, link);
    ASSERT_TRUE(WaitUntilHeld(run, link.Name));
    RunResult second = RunTalvorn(dir.Path, {"DATA.TXT", "A", "a line"});
    EXPECT_EQ(second.ExitCode, 1);
    EXPECT_EQ(LogMessages(dir.Path).back(), "TALVORN: Hold file DATA.GET already exists, DATA.TXT not changed");
    RunResult first = WaitPaused(run);
    EXPECT_EQ(first.ExitCode, 0) << first.Output;
    EXPECT_EQ(ReadBytes(dir / "DATA.TXT"), "alpha\r\nBETA\r\ngamma\r\n");
    EXPECT_EQ(ReadBytes(dir / "DATA.002"), FixtureText);
    EXPECT_FALSE(fs::exists(dir / "DATA.GET"));
}

}  // namespace

namespace {

// A backup name that never comes free (every exclusive rename to it finds it taken)
// ends the run after a bounded number of tries, the target put back. The first name
// found taken and passed by is in tests/seam/held_backup_test.cpp.
TEST(BackupNames, TheTriesEndWhenEveryNameIsFoundTaken)
{
    ScratchDir traces;
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", FixtureText);
    Snapshot before = TakeSnapshot(dir.Path);
    RunResult run = RunWrapped(dir.Path,
                               {"timeout", "60", "strace", "-f", "-qq", "-o", (traces / "always.txt").string(), "-e",
                                "trace=renameat2", "-e", "inject=renameat2:error=EEXIST"},
                               EditParams);
    EXPECT_EQ(run.ExitCode, 162) << run.Output;
    EXPECT_EQ(RunTimeErrorNumber(run.Output), 162);
    std::vector<std::string> problems = CheckEndedRun(before, TakeSnapshot(dir.Path), FixtureFacts(), run.ExitCode);
    EXPECT_TRUE(problems.empty()) << Joined(problems);
}

// A run held after it opened the target and before it takes its lock, while another
// run edits the target and ends: the file it opened is no longer the target, and
// taking the hold name shows it. It refuses; the other run's change stands.
TEST(HeldRuns, ARunThatOpenedAFileReplacedSinceRefuses)
{
    std::vector<TracedCall> calls = CallsOf(EditParams);
    auto lock = std::find_if(calls.begin(), calls.end(), [](const TracedCall& call) { return call.Name == "flock"; });
    ASSERT_TRUE(lock != calls.end() && lock != calls.begin()) << "no lock taken in the run";
    const TracedCall& before = *(lock - 1);
    ASSERT_TRUE(CanHoldAt(before.Name)) << before.Line;
    ScratchDir dir;
    ScratchDir traces;
    PausedRun held = StartHeldEdit(dir, traces, before);
    ASSERT_TRUE(WaitUntilHeld(held, before.Name));
    RunResult other = RunTalvorn(dir.Path, {"DATA.TXT", "A", "a line of the other run"});
    ASSERT_EQ(other.ExitCode, 0) << other.Output;
    RunResult run = WaitPaused(held);
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    std::vector<std::string> messages = LogMessages(dir.Path);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "TALVORN: Hold file DATA.GET already exists, DATA.TXT not changed");
    EXPECT_EQ(ReadBytes(dir / "DATA.TXT"), FixtureText + "a line of the other run\r\n");
    EXPECT_EQ(ReadBytes(dir / "DATA.002"), FixtureText);
    EXPECT_FALSE(fs::exists(dir / "DATA.GET"));
    EXPECT_FALSE(fs::exists(dir / "DATA.003"));
}

}  // namespace

namespace {

// A file system with none of hard links, the rename that never replaces and locks
// (FAT through FUSE, for one): every edit still works and keeps the promise.
TEST(PlainFileSystems, EveryEditWorksWithoutLinksExclusiveRenameOrLocks)
{
    for (const EditCase& edit : EditCases()) {
        EditFacts facts = FactsAfterCleanRun(edit);
        ASSERT_TRUE(facts.NewKnown) << edit.Label;
        facts.CopyHold = true;
        ScratchDir dir;
        ScratchDir traces;
        MakeFixture(dir.Path, edit);
        Snapshot before = TakeSnapshot(dir.Path);
        RunResult run =
            RunWrapped(dir.Path,
                       {"strace", "-f", "-qq", "-o", (traces / "trace.txt").string(), "-e", "inject=linkat:error=EPERM",
                        "-e", "inject=renameat2:error=EINVAL", "-e", "inject=flock:error=ENOLCK"},
                       edit.Params);
        EXPECT_EQ(run.ExitCode, 0) << edit.Label << ": " << run.Output;
        std::vector<std::string> problems =
            CheckEndedRun(before, TakeSnapshot(dir.Path), facts, run.ExitCode, TrimmedBy(edit));
        EXPECT_TRUE(problems.empty()) << edit.Label << Joined(problems);
        EXPECT_NE(ReadBytes(traces / "trace.txt").find("(INJECTED)"), std::string::npos) << edit.Label;
    }
}

}  // namespace
