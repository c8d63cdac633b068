// The options before the file name: how they are told from the file name, what
// --validate lets through and what it stops, and what --check leaves behind.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/e2e.h"
#include "support/entry_state.h"

namespace {

using Files = std::map<std::string, std::string>;
using Messages = std::vector<std::string>;

const std::string Sample = "alpha\r\nbeta\r\ngamma\r\n";
const std::string Changed = "alpha\r\nX\r\ngamma\r\n";

// The program's standard error joined to what it writes to its standard output.
RunResult RunWithErrors(const fs::path& dir, const std::vector<std::string>& params)
{
    return RunWrapped(dir, {"sh", "-c", "exec \"$0\" \"$@\" 2>&1"}, params);
}

// A validating command outside the run's directory: a script that keeps the path
// it was given and a copy of that file, and exits with the code given.
fs::path Validator(const ScratchDir& place, int exitCode)
{
    fs::path script = place / "validator.sh";
    WriteBytes(script, "#!/bin/sh\nprintf '%s\\n%s' \"$1\" \"$(readlink \"$1\")\" > \"$(dirname \"$0\")/path\"\n"
                       "cp \"$1\" \"$(dirname \"$0\")/seen\"\n"
                       "echo validator output\nexit " +
                           std::to_string(exitCode) + "\n");
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

}  // namespace

TEST(Options, AreKnownOnlyAsExactWordsBeforeTheFileName)
{
    // "--" ends the options: a file may have an option's name.
    ScratchDir dir;
    WriteBytes(dir / "--diff", Sample);
    RunResult run = RunTalvorn(dir.Path, {"--", "--diff", "R", "beta", "X"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(DirContents(dir.Path), (Files{{"--diff", Changed}, {"--diff.001", Sample}}));

    // Any other word is the file name, in whatever case or spelling.
    for (const std::string& word : {std::string("--DIFF"), std::string("--diffs"), std::string("-diff")}) {
        ScratchDir other;
        WriteBytes(other / "DATA.TXT", Sample);
        EXPECT_EQ(RunTalvorn(other.Path, {word, "DATA.TXT", "R", "beta"}).ExitCode, 1) << word;
        EXPECT_EQ(LogMessages(other.Path), (Messages{"TALVORN: Filename " + word + " not found"})) << word;
    }
}

TEST(Options, ParameterCountsApplyAfterThemAndTheEchoShowsThemAll)
{
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", Sample);
    EXPECT_EQ(RunTalvorn(dir.Path, {"--diff", "--validate", "true~%s", "DATA.TXT", "R"}).ExitCode, 1);
    EXPECT_EQ(RunTalvorn(dir.Path, {"--check", "DATA.TXT", "R", "a", "b", "c", "d", "e"}).ExitCode, 1);
    EXPECT_EQ(LogMessages(dir.Path), (Messages{"TALVORN: Input=>--diff --validate true~%s DATA.TXT R<=",
                                               "TALVORN: Too few parameters, minimum of 3 required"}));
    EXPECT_EQ(DirContents(dir.Path).at("DATA.TXT"), Sample);
    // With --check the refusal goes to the standard error alone, without the echo
    // of the parameters, and no log is written.
    ScratchDir quiet;
    WriteBytes(quiet / "DATA.TXT", Sample);
    RunResult run = RunWithErrors(quiet.Path, {"--check", "DATA.TXT", "R", "a", "b", "c", "d", "e"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Output, "talvorn: Too many parameters, maximum of 6 allowed\n");
    EXPECT_EQ(DirContents(quiet.Path), (Files{{"DATA.TXT", Sample}}));
}

TEST(Validate, ACommandThatAcceptsLetsTheChangeGoLive)
{
    ScratchDir dir;
    ScratchDir place;
    WriteBytes(dir / "DATA.TXT", Sample);
    // Escapes give the blanks between the words; the command's output goes to the
    // standard error, so the standard output stays empty.
    RunResult run =
        RunTalvorn(dir.Path, {"--validate", Validator(place, 0).string() + "~%s", "DATA.TXT", "R", "beta", "X"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(DirContents(dir.Path), (Files{{"DATA.TXT", Changed}, {"DATA.001", Sample}}));
    // The command saw the new contents, in a file beside the target that is gone now.
    EXPECT_EQ(ReadBytes(place / "seen"), Changed);
    // A descriptor the command inherits, of a file beside the target that nobody
    // could point elsewhere, gone now.
    std::string seen = ReadBytes(place / "path");
    std::string name = seen.substr(0, seen.find('\n'));
    fs::path file = seen.substr(seen.find('\n') + 1);
    EXPECT_EQ(name.rfind("/dev/fd/", 0), 0u) << seen;
    EXPECT_EQ(fs::canonical(file.parent_path()), fs::canonical(dir.Path)) << seen;
    EXPECT_EQ(file.filename().string().rfind(".talvorn.", 0), 0u) << seen;
    EXPECT_FALSE(fs::exists(file));

    // Words split at blanks, never given to a shell.
    ScratchDir plain;
    WriteBytes(plain / "DATA.TXT", Sample);
    EXPECT_EQ(RunTalvorn(plain.Path, {"--validate", "grep -q ^X %s", "DATA.TXT", "R", "beta", "X"}).ExitCode, 0);
    EXPECT_EQ(RunTalvorn(plain.Path, {"--validate", "test -s %s;false", "DATA.TXT", "R", "X", "Y"}).ExitCode, 1);
    EXPECT_EQ(DirContents(plain.Path).at("DATA.TXT"), Changed);
}

TEST(Validate, ACommandThatRejectsOrCannotStartPutsTheTargetBack)
{
    struct Case {
        std::string Command;
        std::string Because;
    };
    ScratchDir place;
    const Case cases[] = {
        {Validator(place, 1).string() + " %s", Validator(place, 1).string() + " exited with 1"},
        {"grep -q NOT-THERE %s", "grep exited with 1"},
        {"no-such-validating-program %s", "no-such-validating-program could not be started"},
        {(place / "validator.sh").string() + "-missing %s",
         (place / "validator.sh").string() + "-missing could not be started"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        WriteBytes(dir / "DATA.TXT", Sample);
        EntryState before = StateOf(dir / "DATA.TXT");
        RunResult run = RunTalvorn(dir.Path, {"--diff", "--validate", c.Command, "DATA.TXT", "R", "beta", "X"});
        EXPECT_EQ(run.ExitCode, 1) << c.Command;
        EXPECT_EQ(run.Output, "") << c.Command;
        EXPECT_EQ(LogMessages(dir.Path),
                  (Messages{"TALVORN: Validation failed for file DATA.TXT (" + c.Because + ")"}));
        EXPECT_EQ(DirContents(dir.Path),
                  (Files{{"DATA.TXT", Sample}, {"TALVORN.LOG", ReadBytes(dir / "TALVORN.LOG")}}));
        EXPECT_EQ(StateOf(dir / "DATA.TXT"), before) << "the target is not the file it was";
    }
}

// A caller may ignore the end of its children (a daemon that does not want to reap
// them) and start the run so: the command's end must still be known, whether it
// accepts or rejects.
TEST(Validate, ItsCommandsEndIsKnownWhenTheCallerIgnoresTheEndOfChildren)
{
    const std::vector<std::string> ignoring{"env", "--ignore-signal=CHLD"};
    if (std::system("env --ignore-signal=CHLD true") != 0)
        GTEST_SKIP() << "env cannot start a program with the end of children ignored here";
    ScratchDir place;
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", Sample);
    RunResult accepted = RunWrapped(dir.Path, ignoring,
                                    {"--validate", Validator(place, 0).string() + " %s", "DATA.TXT", "R", "beta", "X"});
    EXPECT_EQ(accepted.ExitCode, 0) << accepted.Output;
    EXPECT_EQ(DirContents(dir.Path), (Files{{"DATA.TXT", Changed}, {"DATA.001", Sample}}));
    RunResult rejected = RunWrapped(dir.Path, ignoring,
                                    {"--validate", Validator(place, 3).string() + " %s", "DATA.TXT", "R", "X", "beta"});
    EXPECT_EQ(rejected.ExitCode, 1) << rejected.Output;
    EXPECT_EQ(LogMessages(dir.Path), (Messages{"TALVORN: Validation failed for file DATA.TXT (" +
                                               (place / "validator.sh").string() + " exited with 3)"}));
    EXPECT_EQ(ReadBytes(dir / "DATA.TXT"), Changed);
}

TEST(Validate, ACommandWithoutThePlaceOfTheFileIsRefusedBeforeAnythingChanges)
{
    for (const std::string& command : {std::string("true"), std::string("test -s %"), std::string("")}) {
        ScratchDir dir;
        WriteBytes(dir / "DATA.TXT", Sample);
        EntryState before = StateOf(dir / "DATA.TXT");
        EXPECT_EQ(RunTalvorn(dir.Path, {"--validate", command, "DATA.TXT", "R", "beta", "X"}).ExitCode, 1);
        EXPECT_EQ(LogMessages(dir.Path),
                  (Messages{"TALVORN: Input=>--validate " + command + " DATA.TXT R beta X<=",
                            "TALVORN: Validation command \"" + command + "\" has no %s, DATA.TXT not changed"}));
        EXPECT_EQ(StateOf(dir / "DATA.TXT"), before);
        EXPECT_EQ(DirContents(dir.Path).size(), 2u);
    }
    // The escape of the percent sign gives it.
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", Sample);
    EXPECT_EQ(RunTalvorn(dir.Path, {"--validate", "test~-s~$Ps", "DATA.TXT", "R", "beta", "X"}).ExitCode, 0);
    EXPECT_EQ(DirContents(dir.Path), (Files{{"DATA.TXT", Changed}, {"DATA.001", Sample}}));
}

TEST(Check, ValidatesAFileOutsideTheTargetsDirectoryAndLeavesNoTrace)
{
    for (int verdict : {0, 3}) {
        ScratchDir dir;
        ScratchDir place;
        WriteBytes(dir / "DATA.TXT", Sample);
        EntryState before = StateOf(dir / "DATA.TXT");
        RunResult run = RunWithErrors(dir.Path, {"--check", "--validate", Validator(place, verdict).string() + " %s",
                                                 "DATA.TXT", "R", "beta", "X"});
        EXPECT_EQ(run.ExitCode, verdict == 0 ? 0 : 1);
        EXPECT_NE(run.Output.find("validator output"), std::string::npos) << run.Output;
        EXPECT_EQ(run.Output.find("Validation failed") != std::string::npos, verdict != 0) << run.Output;
        EXPECT_EQ(DirContents(dir.Path), (Files{{"DATA.TXT", Sample}}));
        EXPECT_EQ(StateOf(dir / "DATA.TXT"), before);
        EXPECT_EQ(ReadBytes(place / "seen"), Changed);
        std::string seen = ReadBytes(place / "path");
        fs::path seenPath = seen.substr(seen.find('\n') + 1);
        EXPECT_EQ(seenPath.filename().string().rfind(".talvorn.", 0), 0u) << seen;
        EXPECT_NE(fs::canonical(seenPath.parent_path()), fs::canonical(dir.Path));
        EXPECT_FALSE(fs::exists(seenPath)) << "the checked contents were left in " << seenPath;
    }
}

TEST(Check, RefusesAsTheRealRunWouldOnTheStandardError)
{
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", Sample);
    WriteBytes(dir / "DATA.GET", "left over");
    RunResult held = RunWithErrors(dir.Path, {"--check", "DATA.TXT", "R", "beta", "X"});
    EXPECT_EQ(held.ExitCode, 1);
    EXPECT_EQ(held.Output, "talvorn: Hold file DATA.GET already exists, DATA.TXT not changed\n");
    RunResult missing = RunWithErrors(dir.Path, {"--check", "--diff", "NONE.TXT", "R", "beta", "X"});
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_EQ(missing.Output, "talvorn: Filename NONE.TXT not found\n");
    EXPECT_EQ(DirContents(dir.Path), (Files{{"DATA.TXT", Sample}, {"DATA.GET", "left over"}}));
}
