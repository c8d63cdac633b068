// --keep N: after a run that made a backup, the oldest numbered backups of the
// name part go until N remain; what is not a backup of ours is never touched.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "support/e2e.h"

namespace {

using Files = std::map<std::string, std::string>;
using Messages = std::vector<std::string>;

const std::string Sample = "alpha\r\nbeta\r\n";

std::string Removed(const std::string& name, int kept)
{
    return "TALVORN: Backup " + name + " removed, " + std::to_string(kept) + " kept";
}

}  // namespace

TEST(Keep, TenChangingRunsLeaveTheNewestBackupsInOrder)
{
    ScratchDir dir;
    WriteBytes(dir / "app.conf", Sample);
    std::vector<std::string> states{Sample};
    for (int run = 1; run <= 10; ++run) {
        // The standard error stays quiet: a job run by the hour would mail every line.
        RunResult result = RunWrapped(dir.Path, {"sh", "-c", "exec \"$0\" \"$@\" 2>&1"},
                                      {"--keep", "3", "app.conf", "A", "line " + std::to_string(run)});
        ASSERT_EQ(result.ExitCode, 0);
        EXPECT_EQ(result.Output, "");
        states.push_back(ReadBytes(dir / "app.conf"));
    }
    // Backup n holds the file as it was before run n.
    EXPECT_EQ(DirContents(dir.Path), (Files{{"app.conf", states[10]},
                                            {"app.008", states[7]},
                                            {"app.009", states[8]},
                                            {"app.010", states[9]},
                                            {"TALVORN.LOG", ReadBytes(dir / "TALVORN.LOG")}}));
    Messages expected;
    for (int gone = 1; gone <= 7; ++gone)
        expected.push_back(Removed("app.00" + std::to_string(gone), 3));
    EXPECT_EQ(LogMessages(dir.Path), expected);
}

TEST(Keep, NumbersGoOnAfterTheHighestAndTheWholeSequenceCounts)
{
    // A gap is not filled: the new backup is the newest, after 007. The name part
    // is shared: hosts.allow and hosts have one sequence.
    ScratchDir dir;
    WriteBytes(dir / "hosts.allow", Sample);
    WriteBytes(dir / "hosts.002", "second\r\n");
    WriteBytes(dir / "hosts.007", "seventh\r\n");
    WriteBytes(dir / "hosts.1000", "thousandth\r\n");
    ASSERT_EQ(RunTalvorn(dir.Path, {"--keep", "2", "hosts.allow", "R", "beta", "BETA"}).ExitCode, 0);
    EXPECT_EQ(DirContents(dir.Path), (Files{{"hosts.allow", "alpha\r\nBETA\r\n"},
                                            {"hosts.1000", "thousandth\r\n"},
                                            {"hosts.1001", Sample},
                                            {"TALVORN.LOG", ReadBytes(dir / "TALVORN.LOG")}}));
    EXPECT_EQ(LogMessages(dir.Path), (Messages{Removed("hosts.002", 2), Removed("hosts.007", 2)}));

    // More room than backups: nothing goes, and no line is written.
    ScratchDir roomy;
    WriteBytes(roomy / "app.conf", Sample);
    WriteBytes(roomy / "app.004", "fourth\r\n");
    ASSERT_EQ(RunTalvorn(roomy.Path, {"--keep", "999", "app.conf", "R", "beta", "BETA"}).ExitCode, 0);
    EXPECT_EQ(DirContents(roomy.Path),
              (Files{{"app.conf", "alpha\r\nBETA\r\n"}, {"app.004", "fourth\r\n"}, {"app.005", Sample}}));

    // Without --keep the first free number is taken, as always.
    ScratchDir plain;
    WriteBytes(plain / "app.conf", Sample);
    WriteBytes(plain / "app.002", "second\r\n");
    ASSERT_EQ(RunTalvorn(plain.Path, {"app.conf", "R", "beta", "BETA"}).ExitCode, 0);
    EXPECT_EQ(DirContents(plain.Path),
              (Files{{"app.conf", "alpha\r\nBETA\r\n"}, {"app.001", Sample}, {"app.002", "second\r\n"}}));
}

TEST(Keep, NeverRemovesWhatIsNotABackupOfOurs)
{
    ScratchDir dir;
    WriteBytes(dir / "app.conf", Sample);
    WriteBytes(dir / "outside", "a file the link points to\r\n");
    ASSERT_EQ(symlink("outside", (dir / "app.001").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir / "app.002").c_str()), 0);
    fs::create_directory(dir / "app.003");
    WriteBytes(dir / "app.003" / "inside", "in a directory\r\n");
    WriteBytes(dir / "app.004", "a file with a second name\r\n");
    fs::create_hard_link(dir / "app.004", dir / "second-name");
    WriteBytes(dir / "app.005", "another user's file\r\n");
    ASSERT_EQ(chown((dir / "app.005").c_str(), 12345, 12345), 0);
    WriteBytes(dir / "app.1", "one digit\r\n");
    WriteBytes(dir / "app.0006", "a zero too many\r\n");
    WriteBytes(dir / "app.1234567", "seven digits\r\n");
    WriteBytes(dir / "APP.007", "another name part\r\n");
    WriteBytes(dir / "app.00x", "not digits\r\n");
    WriteBytes(dir / "app.008", "ours\r\n");
    Files foreign = DirContents(dir.Path);
    foreign.erase("app.conf");
    foreign.erase("app.008");

    ASSERT_EQ(RunTalvorn(dir.Path, {"--keep", "1", "app.conf", "R", "beta", "BETA"}).ExitCode, 0);
    Files now = DirContents(dir.Path);
    EXPECT_EQ(now.at("app.conf"), "alpha\r\nBETA\r\n");
    EXPECT_EQ(now.at("app.009"), Sample);
    EXPECT_EQ(now.count("app.008"), 0u);
    now.erase("app.conf");
    now.erase("app.009");
    now.erase("TALVORN.LOG");
    EXPECT_EQ(now, foreign);
    EXPECT_TRUE(fs::is_symlink(dir / "app.001"));
    EXPECT_TRUE(fs::is_symlink(dir / "app.002"));
    EXPECT_TRUE(fs::is_directory(dir / "app.003"));
    EXPECT_EQ(LogMessages(dir.Path), (Messages{Removed("app.008", 1)}));
}

TEST(Keep, WhatIsNotABackupOfOursDoesNotMoveTheNumbers)
{
    // Anybody who may write the directory can put something at the last number of
    // the sequence; the numbers still go on after the backups of ours, so that N of
    // them remain run after run.
    struct Case {
        const char* Label;
        void (*Make)(const fs::path& at);
    };
    const Case cases[] = {
        {"another user's file",
         [](const fs::path& at) {
             WriteBytes(at, "planted\r\n");
             ASSERT_EQ(chown(at.c_str(), 12345, 12345), 0);
         }},
        {"a directory", [](const fs::path& at) { fs::create_directory(at); }},
        {"a link", [](const fs::path& at) { ASSERT_EQ(symlink("app.conf", at.c_str()), 0); }},
        {"a file with a second name",
         [](const fs::path& at) {
             WriteBytes(at, "planted\r\n");
             fs::create_hard_link(at, at.parent_path() / "second-name");
         }},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        WriteBytes(dir / "app.conf", Sample);
        c.Make(dir / "app.999999");
        for (int run = 1; run <= 3; ++run)
            ASSERT_EQ(RunTalvorn(dir.Path, {"--keep", "1", "app.conf", "A", "line " + std::to_string(run)}).ExitCode, 0)
                << c.Label;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.Path))
            if (entry.path().filename() != "second-name")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"TALVORN.LOG", "app.003", "app.999999", "app.conf"})) << c.Label;
        EXPECT_EQ(LogMessages(dir.Path), (Messages{Removed("app.001", 1), Removed("app.002", 1)})) << c.Label;
    }
}

TEST(Keep, RemovesNothingWhenNoBackupWasMade)
{
    // A run that changes nothing, a run that only checks and a refused run make no
    // backup, so they remove none.
    const std::vector<std::vector<std::string>> runs{
        {"--keep", "1", "app.conf", "R", "none", "NONE"},
        {"--keep", "1", "--check", "app.conf", "R", "beta", "BETA"},
        {"--keep", "1", "app.conf", "Q", "beta"},
    };
    for (const auto& params : runs) {
        ScratchDir dir;
        WriteBytes(dir / "app.conf", Sample);
        WriteBytes(dir / "app.001", "first\r\n");
        WriteBytes(dir / "app.002", "second\r\n");
        RunTalvorn(dir.Path, params);
        Files now = DirContents(dir.Path);
        now.erase("TALVORN.LOG");
        EXPECT_EQ(now, (Files{{"app.conf", Sample}, {"app.001", "first\r\n"}, {"app.002", "second\r\n"}}))
            << params[2] << " " << params[3];
    }
}

TEST(Keep, NeedsANumberFromOneTo999)
{
    for (const std::string word : {"0", "1000", "-1", "+3", "3x", "", "three", "0x10"}) {
        ScratchDir dir;
        WriteBytes(dir / "app.conf", Sample);
        WriteBytes(dir / "app.001", "first\r\n");
        EXPECT_EQ(RunTalvorn(dir.Path, {"--keep", word, "app.conf", "R", "beta", "BETA"}).ExitCode, 1) << word;
        EXPECT_EQ(LogMessages(dir.Path), (Messages{"TALVORN: Input=>--keep " + word + " app.conf R beta BETA<=",
                                                   "TALVORN: --keep needs a number from 1 to 999"}))
            << word;
        EXPECT_EQ(DirContents(dir.Path).size(), 3u) << word;
        EXPECT_EQ(ReadBytes(dir / "app.conf"), Sample) << word;
    }
    // The number forgotten: the file name is taken for it, and the run is refused.
    ScratchDir dir;
    WriteBytes(dir / "app.conf", Sample);
    EXPECT_EQ(RunTalvorn(dir.Path, {"--keep", "app.conf", "R", "beta", "BETA"}).ExitCode, 1);
    EXPECT_EQ(ReadBytes(dir / "app.conf"), Sample);
    // Leading zeros are still the number.
    EXPECT_EQ(RunTalvorn(dir.Path, {"--keep", "001", "app.conf", "R", "beta", "BETA"}).ExitCode, 0);
}
