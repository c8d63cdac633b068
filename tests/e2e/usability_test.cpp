// What a person sees at a terminal: the usage and version texts, and the log
// lines shown on the standard error when that is a terminal.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "support/console.h"
#include "support/e2e.h"

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The log of dir as the terminal shows it: every line with a lone LF.
std::string LogAsShown(const fs::path& dir)
{
    std::string log = ReadBytes(dir / "TALVORN.LOG");
    std::string shown;
    for (std::size_t at = 0; at < log.size();) {
        std::size_t end = log.find("\r\n", at);
        if (end == std::string::npos)
            return "LOG LINE WITHOUT CR LF: " + log.substr(at);
        shown += log.substr(at, end - at) + "\n";
        at = end + 2;
    }
    return shown;
}

}  // namespace

TEST(Usage, HelpNamesEveryPieceOfTheCommandLineAndTouchesNothing)
{
    ScratchDir dir;
    RunResult help = RunTalvorn(dir.Path, {"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    const char* pieces[] = {
        "Usage: talvorn [OPTIONS] FILE FUNCTION ARG1 [ARG2 [ARG3 [ARG4]]]",
        "--diff",
        "--check",
        "--validate CMD",
        "--keep N",
        "  --  ",
        "A[P] LINE [POSITION [SIDE]]",
        "BOF",
        "TOF",
        "SIDE is B",
        "C[C] OLD [NEW [ALSO1 [ALSO2]]]",
        "R[P] TEXT [NEW [MODE [COUNT]]]",
        "D[P] TEXT [MODE [COUNT]]",
        "F    TEXT [MODE]",
        "  II  ",
        "  SI  ",
        "  SC  ",
        "  IC  ",
        "COUNT",
        "~  a blank",
        "$I or $L  <",
        "$G or $O  >",
        "$P  %",
        "Exit codes:",
        "  255  interrupted",
        "Runtime error NNN at XXXX:XXXX.",
        "NAME.GET",
        "NAME.001",
        "TALVORN.LOG",
        "standard output",
        "standard error is a terminal",
    };
    for (const char* piece : pieces)
        EXPECT_NE(help.Output.find(piece), std::string::npos) << "missing: " << piece;
    for (const std::string& line : Lines(help.Output))
        EXPECT_LE(line.size(), 79u) << "too wide for a terminal: " << line;
    EXPECT_EQ(help.Output.back(), '\n');
    EXPECT_EQ(RunTalvorn(dir.Path, {"-h"}).Output, help.Output);
    EXPECT_TRUE(fs::is_empty(dir.Path)) << "no log, no file of any kind";
}

// The version, then the copyright line of LICENSE and the licence line.
TEST(Usage, VersionIsTheProjectVersionWithCopyrightAndLicence)
{
    ScratchDir dir;
    RunResult version = RunTalvorn(dir.Path, {"--version"});
    EXPECT_EQ(version.ExitCode, 0);
    std::vector<std::string> lines = Lines(version.Output);
    ASSERT_EQ(lines.size(), 3u) << version.Output;
    EXPECT_EQ(lines[0], "talvorn " TALVORN_VERSION);
    EXPECT_TRUE(std::regex_match(TALVORN_VERSION, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
    std::vector<std::string> licence = Lines(ReadBytes(fs::path(TALVORN_EXAMPLES_DIR) / ".." / "LICENSE"));
    ASSERT_GE(licence.size(), 3u);
    EXPECT_EQ(licence[0], "MIT License");
    EXPECT_EQ(lines[1], licence[2]);
    EXPECT_TRUE(lines[2].starts_with("License MIT: ")) << lines[2];
    for (const std::string& line : lines)
        EXPECT_LE(line.size(), 79u) << "too wide for a terminal: " << line;
    EXPECT_EQ(version.Output.back(), '\n');
    EXPECT_TRUE(fs::is_empty(dir.Path));
}

// Only the single parameter --help, -h or --version asks for a text; everything
// else is an ordinary run, logged and refused as always.
TEST(Usage, OtherCommandLinesAreOrdinaryRuns)
{
    struct Case {
        std::vector<std::string> Params;
        std::vector<std::string> Messages;
    };
    const std::string tooFew = "TALVORN: Too few parameters, minimum of 3 required";
    const Case cases[] = {
        {{"--help", "R", "x"}, {"TALVORN: Filename --help not found"}},
        {{"-h", "-h", "-h"}, {"TALVORN: Filename -h not found"}},
        {{"--version", "x"}, {"TALVORN: Input=>--version x<=", tooFew}},
        {{"--HELP"}, {"TALVORN: Input=>--HELP<=", tooFew}},
        {{"-help"}, {"TALVORN: Input=>-help<=", tooFew}},
        {{"--help "}, {"TALVORN: Input=>--help <=", tooFew}},
        {{"-V"}, {"TALVORN: Input=>-V<=", tooFew}},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        RunResult run = RunTalvorn(dir.Path, c.Params);
        EXPECT_EQ(run.ExitCode, 1) << c.Params[0];
        EXPECT_EQ(run.Output, "") << c.Params[0];
        EXPECT_EQ(LogMessages(dir.Path), c.Messages) << c.Params[0];
    }
}

TEST(Usage, AFileNamedLikeAnOptionIsEdited)
{
    ScratchDir dir;
    WriteBytes(dir / "--help", "old\n");
    RunResult run = RunTalvorn(dir.Path, {"--help", "R", "old", "new"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(DirContents(dir.Path),
              (std::map<std::string, std::string>{{"--help", "new\n"}, {"--help.001", "old\n"}}));
}

TEST(Usage, HelpThatCannotBeWrittenIsNoSuccess)
{
    ScratchDir dir;
    // The standard output closed: the text cannot be shown, so the exit code says so.
    RunResult run = RunWrapped(dir.Path, {"sh", "-c", "exec \"$0\" \"$@\" >&-"}, {"--help"});
    EXPECT_NE(run.ExitCode, 0);
    EXPECT_NE(run.ExitCode, 127) << "the wrapper did not start the program";
    EXPECT_TRUE(fs::is_empty(dir.Path));
}

namespace {

// Runs that log something, each in a directory of its own.
struct LoggedCase {
    const char* Name;
    std::map<std::string, std::string> Files;
    std::vector<std::string> Params;
    std::vector<std::string> Messages;
};

const std::vector<LoggedCase>& LoggedCases()
{
    static const std::vector<LoggedCase> cases = {
        {"missing file", {}, {"DATA.TXT", "R", "a", "b"}, {"TALVORN: Filename DATA.TXT not found"}},
        {"find on a missing file", {}, {"DATA.TXT", "F", "a"}, {"TALVORN: Filename DATA.TXT not found"}},
        {"too few",
         {},
         {"DATA.TXT", "R"},
         {"TALVORN: Input=>DATA.TXT R<=", "TALVORN: Too few parameters, minimum of 3 required"}},
        {"invalid function",
         {{"DATA.TXT", "a\n"}},
         {"DATA.TXT", "X", "a"},
         {"TALVORN: Input=>DATA.TXT X a<=", "TALVORN: Invalid function X"}},
        {"hold file",
         {{"DATA.TXT", "a\n"}, {"DATA.GET", "kept\n"}},
         {"DATA.TXT", "R", "a", "b"},
         {"TALVORN: Hold file DATA.GET already exists, DATA.TXT not changed"}},
    };
    return cases;
}

const std::string HelpPointer = "Try 'talvorn --help'.\n";

ConsoleResult RunCase(const ScratchDir& dir, const LoggedCase& c, ErrorTo errorTo)
{
    for (const auto& [name, bytes] : c.Files)
        WriteBytes(dir / name, bytes);
    return RunTalvornOn(dir.Path, c.Params, errorTo);
}

}  // namespace

TEST(TerminalMirror, EveryLogLineIsShownOnATerminalThenThePointerToHelp)
{
    for (const LoggedCase& c : LoggedCases()) {
        ScratchDir dir;
        ConsoleResult run = RunCase(dir, c, ErrorTo::Terminal);
        EXPECT_EQ(run.ExitCode, 1) << c.Name;
        EXPECT_EQ(LogMessages(dir.Path), c.Messages) << c.Name;
        // The same lines, time stamps included, each with a LF; the pointer to
        // --help is for the person only and stays out of the log.
        EXPECT_EQ(run.ErrorOutput, LogAsShown(dir.Path) + HelpPointer) << c.Name;
        EXPECT_EQ(run.Output, "") << c.Name;
    }
}

TEST(TerminalMirror, NothingIsAddedWithoutATerminal)
{
    for (const LoggedCase& c : LoggedCases()) {
        ScratchDir dir;
        ConsoleResult run = RunCase(dir, c, ErrorTo::Pipe);
        EXPECT_EQ(run.ExitCode, 1) << c.Name;
        EXPECT_EQ(LogMessages(dir.Path), c.Messages) << c.Name;
        EXPECT_EQ(run.ErrorOutput, "") << c.Name;
        EXPECT_EQ(run.Output, "") << c.Name;
    }
}

TEST(TerminalMirror, ConsoleFallbackLineIsShownToo)
{
    // The log cannot be opened in a directory that does not exist, so the line
    // goes to the standard output, and to the terminal as well.
    const std::string pattern = "[0-9]+/[0-9]+/[0-9]{2} [0-9]+:[0-9]+:[0-9]+ "
                                "TALVORN: Filename missing/DATA.TXT not found\n";
    ScratchDir dir;
    ConsoleResult shown = RunTalvornOn(dir.Path, {"missing/DATA.TXT", "F", "a"}, ErrorTo::Terminal);
    EXPECT_EQ(shown.ExitCode, 1);
    EXPECT_TRUE(std::regex_match(shown.Output, std::regex(pattern))) << shown.Output;
    EXPECT_EQ(shown.ErrorOutput, shown.Output + HelpPointer);
    ConsoleResult piped = RunTalvornOn(dir.Path, {"missing/DATA.TXT", "F", "a"}, ErrorTo::Pipe);
    EXPECT_EQ(piped.ExitCode, 1);
    EXPECT_TRUE(std::regex_match(piped.Output, std::regex(pattern))) << piped.Output;
    EXPECT_EQ(piped.ErrorOutput, "");
    EXPECT_TRUE(fs::is_empty(dir.Path));
}

TEST(TerminalMirror, QuietWhenNothingIsLogged)
{
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", "a\nb\n");
    ConsoleResult edit = RunTalvornOn(dir.Path, {"DATA.TXT", "R", "a", "c"}, ErrorTo::Terminal);
    EXPECT_EQ(edit.ExitCode, 0);
    ConsoleResult find = RunTalvornOn(dir.Path, {"DATA.TXT", "F", "b"}, ErrorTo::Terminal);
    EXPECT_EQ(find.ExitCode, 1);
    ConsoleResult help = RunTalvornOn(dir.Path, {"--help"}, ErrorTo::Terminal);
    EXPECT_EQ(help.ExitCode, 0);
    for (const ConsoleResult* run : {&edit, &find, &help})
        EXPECT_EQ(run->ErrorOutput, "");
    EXPECT_EQ(edit.Output + find.Output, "");
    EXPECT_EQ(DirContents(dir.Path),
              (std::map<std::string, std::string>{{"DATA.TXT", "c\nb\n"}, {"DATA.001", "a\nb\n"}}));
}
