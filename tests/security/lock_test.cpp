// Locks that another user may take on root's file (anybody who may read a file may
// lock it): they may make a run refuse, with a line that says so, but never make a
// run take a live run's hold name for a left-over, nor stop a run that holds it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "reliability/safety.h"
#include "security/attack.h"

namespace {

const std::vector<std::string> Edit{"DATA.TXT", "R", "beta", "BETA"};

// Every lock the other user can try on the names of the run and its directory,
// kept for two seconds in the background.
const char* const EveryLock = "for n in DATA.TXT DATA.GET .; do for k in -x -s; do "
                              "(flock -n $k $n sleep 2 &) 2>/dev/null; done; done; true";

class OthersLocks : public testing::Test {
protected:
    void SetUp() override { SkipUnlessAttacksCanRun(); }
};

// Run A holds the hold name; the other user takes every lock it can; run B starts
// while A is held: B refuses and leaves A's name; A's change lands.
TEST_F(OthersLocks, NeverLetARunRemoveTheNameOfALiveRun)
{
    ScratchDir traces;
    TracedCall link;
    {
        Field listed(Arena::Sticky);
        for (const auto& call : ListCalls(listed.Dir, Edit, traces / "listing.txt"))
            if (call.Name == "linkat" && call.Line.find("\"DATA.GET\"") != std::string::npos)
                link = call;
    }
    ASSERT_FALSE(link.Name.empty()) << "no hold name taken";
    Field field(Arena::Sticky);
    PausedRun a = StartPaused(field.Dir, Edit, link.Name, link.Ordinal, 1500, traces / "a.txt", traces / "a.out");
    ASSERT_TRUE(WaitUntilHeld(a, link.Name));
    struct stat hold {};
    ASSERT_EQ(lstat((field.Dir / "DATA.GET").c_str(), &hold), 0);
    EXPECT_EQ(AsOtherUser(field.Dir, EveryLock), 0);
    RunResult b = RunTalvorn(field.Dir, {"DATA.TXT", "A", "a line of B"});
    EXPECT_EQ(b.ExitCode, 1) << b.Output;
    std::vector<std::string> messages = LogMessages(field.Dir);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "TALVORN: Hold file DATA.GET already exists, DATA.TXT not changed");
    struct stat still {};
    EXPECT_EQ(lstat((field.Dir / "DATA.GET").c_str(), &still), 0) << "B removed the hold name of a live run";
    EXPECT_EQ(still.st_ino, hold.st_ino);
    RunResult done = WaitPaused(a);
    EXPECT_EQ(done.ExitCode, 0) << done.Output;
    EXPECT_EQ(ReadBytes(field.Dir / "DATA.TXT"), "alpha\r\nBETA\r\n");
    EXPECT_EQ(ReadBytes(field.Dir / "DATA.001"), TargetBytes);
    EXPECT_FALSE(fs::exists(field.Dir / "DATA.GET"));
}

// A lock of the other user taken before the run: the run refuses with a line of its
// own (no hold file is in the way), makes nothing and changes nothing; once the lock
// is given up, the next run edits.
TEST_F(OthersLocks, HeldBeforeTheRunAreNamedAsSuch)
{
    for (const char* kind : {"-x", "-s"}) {
        Field field(Arena::Sticky);
        std::string script = std::string("(flock -n ") + kind + " DATA.TXT sleep 3 &) ; sleep 0.3";
        ASSERT_EQ(AsOtherUser(field.Dir, script), 0);
        Snapshot before = TakeSnapshot(field.Dir);
        RunResult run = RunTalvorn(field.Dir, Edit);
        EXPECT_EQ(run.ExitCode, 1) << kind << run.Output;
        std::vector<std::string> messages = LogMessages(field.Dir);
        EXPECT_EQ(messages, std::vector<std::string>{"TALVORN: Filename DATA.TXT is locked by another program, "
                                                     "not changed"})
            << kind;
        Snapshot after = TakeSnapshot(field.Dir);
        after.erase("TALVORN.LOG");
        EXPECT_EQ(after, before) << kind;
        RunResult check = RunTalvorn(field.Dir, {"--check", "DATA.TXT", "R", "beta", "BETA"});
        EXPECT_EQ(check.ExitCode, 1) << kind;
    }
}

}  // namespace
