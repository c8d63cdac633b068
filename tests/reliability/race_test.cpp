// Runs that edit the same target at the same moment. The hold file is the lock:
// each run either gets it and completes, or is refused with the hold file's log
// line. Nothing a completed run wrote may be lost, and every backup must be a
// complete earlier version of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <set>
#include <thread>

#include "reliability/safety.h"

namespace {

constexpr int RunsAtOnce = 8;
constexpr int Rounds = 50;

struct RaceOutcome {
    std::set<std::string> Added;  // lines of the runs that exited with 0
    int Refused = 0;
    int Runs = 0;
};

// Starts RunsAtOnce runs at once per round; each adds a line of its own at the
// end of one of the targets. Checks how each run ended.
RaceOutcome Race(const fs::path& dir, const std::vector<std::string>& targets)
{
    ScratchDir outputs;
    RaceOutcome outcome;
    std::set<std::string> allowedRefusals;
    // A run that finds the lock of another between its lock and its hold name says
    // that another program holds the file.
    for (const auto& target : targets) {
        allowedRefusals.insert("TALVORN: Hold file DATA.GET already exists, " + target + " not changed");
        allowedRefusals.insert("TALVORN: Filename " + target + " is locked by another program, not changed");
    }
    std::size_t logSeen = 0;
    for (int round = 0; round < Rounds; ++round) {
        std::vector<StartedRun> started;
        std::vector<std::string> lines;
        for (int i = 0; i < RunsAtOnce; ++i) {
            const std::string& target = targets[static_cast<std::size_t>(i) % targets.size()];
            lines.push_back(target + " round " + std::to_string(round) + " run " + std::to_string(i));
            started.push_back(StartTalvorn(dir, {target, "A", lines.back()}, outputs / ("out" + std::to_string(i))));
        }
        int refusedNow = 0;
        for (int i = 0; i < RunsAtOnce; ++i) {
            RunResult run = WaitTalvorn(started[static_cast<std::size_t>(i)]);
            ++outcome.Runs;
            EXPECT_TRUE(run.ExitCode == 0 || run.ExitCode == 1) << "exit code " << run.ExitCode << ": " << run.Output;
            EXPECT_EQ(run.Output, "");
            if (run.ExitCode == 0)
                outcome.Added.insert(lines[static_cast<std::size_t>(i)]);
            else
                ++refusedNow;
        }
        std::vector<std::string> messages = LogMessages(dir);
        EXPECT_EQ(messages.size(), logSeen + static_cast<std::size_t>(refusedNow))
            << "each refused run logs one line, and no other run logs anything";
        for (std::size_t i = logSeen; i < messages.size(); ++i)
            EXPECT_TRUE(allowedRefusals.count(messages[i])) << "unexpected log line: " << messages[i];
        logSeen = messages.size();
        outcome.Refused += refusedNow;
    }
    return outcome;
}

// Each version of a target is the one before with one line added, so a backup is
// complete when it is the first lines of the final file, whole.
void CheckBackups(const fs::path& dir, const std::map<std::string, std::string>& finals, int expectedBackups)
{
    int backups = 0;
    for (const auto& [name, bytes] : DirContents(dir)) {
        EXPECT_FALSE(IsTempName(name) || IsHoldName(name)) << name << " left";
        if (name.rfind("DATA.", 0) != 0 || name.size() != 8 || !std::isdigit(static_cast<unsigned char>(name[5])))
            continue;
        ++backups;
        bool earlierVersion = false;
        for (const auto& [target, final] : finals)
            if (bytes.size() < final.size() && final.compare(0, bytes.size(), bytes) == 0 &&
                (bytes.empty() || bytes.back() == '\n'))
                earlierVersion = true;
        EXPECT_TRUE(earlierVersion) << name << " is no complete earlier version: " << bytes;
    }
    EXPECT_EQ(backups, expectedBackups) << "one backup for each run that changed a file";
}

TEST(Races, RunsOnOneTargetNeverLoseALine)
{
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", "first line\r\n");
    RaceOutcome outcome = Race(dir.Path, {"DATA.TXT"});
    std::vector<std::string> lines = SplitCrLf(ReadBytes(dir / "DATA.TXT"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "first line");
    std::set<std::string> present(lines.begin() + 1, lines.end());
    EXPECT_EQ(present.size(), lines.size() - 1) << "a line was added twice";
    EXPECT_EQ(present, outcome.Added) << "the file must hold exactly the lines of the runs that exited with 0";
    EXPECT_GT(outcome.Refused, 0) << "the runs never overlapped";
    CheckBackups(dir.Path, {{"DATA.TXT", ReadBytes(dir / "DATA.TXT")}}, static_cast<int>(outcome.Added.size()));
    std::cout << "[ figures  ] one target: " << outcome.Runs << " racing runs, " << outcome.Added.size()
              << " completed, " << outcome.Refused << " refused for the hold file" << std::endl;
}

// DATA.TXT and DATA.DOC share the hold name DATA.GET and one sequence of backups.
TEST(Races, TwoTargetsSharingANamePartNeverLoseALine)
{
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", "text file\r\n");
    WriteBytes(dir / "DATA.DOC", "doc file\n");
    RaceOutcome outcome = Race(dir.Path, {"DATA.TXT", "DATA.DOC"});
    std::map<std::string, std::string> finals{{"DATA.TXT", ReadBytes(dir / "DATA.TXT")},
                                              {"DATA.DOC", ReadBytes(dir / "DATA.DOC")}};
    std::set<std::string> present;
    for (const auto& [target, bytes] : finals) {
        std::string text = bytes;
        // DATA.DOC ends its lines with LF alone, and so must every line added to it.
        if (target == "DATA.DOC") {
            EXPECT_EQ(text.find('\r'), std::string::npos);
            std::string crlf;
            for (char c : text)
                crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            text = crlf;
        }
        std::vector<std::string> lines = SplitCrLf(text);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind(target, 0), 0u) << lines[i] << " went into " << target;
            EXPECT_TRUE(present.insert(lines[i]).second) << "added twice: " << lines[i];
        }
    }
    EXPECT_EQ(present, outcome.Added);
    CheckBackups(dir.Path, finals, static_cast<int>(outcome.Added.size()));
    std::cout << "[ figures  ] two targets, one name part: " << outcome.Runs << " racing runs, "
              << outcome.Added.size() << " completed, " << outcome.Refused << " refused for the hold file"
              << std::endl;
}

// A target of some megabytes with three lines that F finds, and a line that the
// edits below toggle, so that every edit changes it.
std::string NameTestText()
{
    std::string text = "found here\r\ntoggle one\r\n";
    for (int i = 0; i < 60000; ++i)
        text += "filler line " + std::to_string(i) + " of a target that is edited over and over\r\n";
    return text + "found here\r\nfound here\r\n";
}

// Edits that each change the file, in pairs that undo each other.
struct ToggleEdit {
    const char* Label;
    std::vector<std::string> There;
    std::vector<std::string> Back;
};

const ToggleEdit ToggleEdits[] = {
    {"ReplaceLines", {"DATA.TXT", "R", "toggle one", "toggle two"}, {"DATA.TXT", "R", "toggle two", "toggle one"}},
    {"ChangeText", {"DATA.TXT", "CC", "one", "two"}, {"DATA.TXT", "CC", "two", "one"}},
    {"AddAndDelete", {"DATA.TXT", "A", "an added line"}, {"DATA.TXT", "D", "an added line"}},
};

// While edits run one after the other, another thread opens the target by its name
// in a loop: the name must never be missing, not for one open.
TEST(Races, TheTargetsNameIsNeverMissingWhileItIsEdited)
{
    for (const ToggleEdit& edit : ToggleEdits) {
        ScratchDir dir;
        WriteBytes(dir / "DATA.TXT", NameTestText());
        NameWatch watch;
        StartNameWatch(watch, dir / "DATA.TXT");
        int changed = 0;
        for (int round = 0; round < 15; ++round) {
            changed += RunTalvorn(dir.Path, edit.There).ExitCode == 0;
            changed += RunTalvorn(dir.Path, edit.Back).ExitCode == 0;
        }
        StopNameWatch(watch);
        EXPECT_EQ(changed, 30) << edit.Label;
        EXPECT_EQ(watch.Failed.load(), 0)
            << edit.Label << ": opens of the target that failed, of " << watch.Opens.load();
        EXPECT_GT(watch.Opens.load(), 100) << edit.Label;
        EXPECT_EQ(ReadBytes(dir / "DATA.TXT"), NameTestText()) << edit.Label;
        std::cout << "[ figures  ] " << edit.Label << ": " << watch.Opens.load() << " opens during 30 edits, "
                  << watch.Failed.load() << " failed" << std::endl;
    }
}

// F racing the edits of the same target always finds its three lines.
TEST(Races, FindRacingEditsAlwaysFindsTheLines)
{
    for (const ToggleEdit& edit : ToggleEdits) {
        ScratchDir dir;
        WriteBytes(dir / "DATA.TXT", NameTestText());
        std::atomic<bool> done{false};
        std::thread editor([&] {
            for (int round = 0; round < 15; ++round) {
                RunTalvorn(dir.Path, edit.There);
                RunTalvorn(dir.Path, edit.Back);
            }
            done.store(true);
        });
        int finds = 0;
        std::map<int, int> answers;
        while (!done.load()) {
            ++answers[RunTalvorn(dir.Path, {"DATA.TXT", "F", "found here"}).ExitCode];
            ++finds;
        }
        editor.join();
        EXPECT_EQ(answers[2], finds) << edit.Label << ": answers 0: " << answers[0] << ", 1: " << answers[1];
        EXPECT_GT(finds, 5) << edit.Label;
        for (const auto& message : LogMessages(dir.Path))
            ADD_FAILURE() << edit.Label << " logged: " << message;
    }
}

}  // namespace
