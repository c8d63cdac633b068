// Runs that edit the same target at the same moment. The hold file is the lock:
// each run either gets it and completes, or is refused with the hold file's log
// line. Nothing a completed run wrote may be lost, and every backup must be a
// complete earlier version of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>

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
    for (const auto& target : targets)
        allowedRefusals.insert("TALVORN: Hold file DATA.GET already exists, " + target + " not changed");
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

// The moment another run has the target under its hold name, made exact: the open
// that checks the target finds nothing once, although the target is back when the
// run looks again. The run must look again and edit it, not report it as missing.
TEST(Races, ATargetThatIsGoneForAMomentIsLookedAtAgain)
{
    ScratchDir dir;
    ScratchDir traces;
    WriteBytes(dir / "DATA.TXT", "first line\r\n");
    std::vector<std::string> params{"DATA.TXT", "A", "added"};
    int ordinal = 0;
    {
        ScratchDir listing;
        WriteBytes(listing / "DATA.TXT", "first line\r\n");
        for (const auto& call : ListCalls(listing.Path, params, traces / "listing.txt"))
            if (call.Name == "openat" && call.Line.find("\"DATA.TXT\"") != std::string::npos) {
                ordinal = call.Ordinal;
                break;
            }
    }
    ASSERT_GT(ordinal, 0);
    RunResult run =
        RunInjected(dir.Path, "openat:error=ENOENT:when=" + std::to_string(ordinal), params, traces / "run.txt");
    ASSERT_NE(InjectedLine(traces / "run.txt").find("DATA.TXT"), std::string::npos);
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(DirContents(dir.Path), (std::map<std::string, std::string>{
                                         {"DATA.TXT", "first line\r\nadded\r\n"}, {"DATA.001", "first line\r\n"}}));
}

}  // namespace
