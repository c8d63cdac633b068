// What a person or a script sees: the usage and version texts, and the line on the
// standard error for every refusal.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "support/console.h"
#include "support/e2e.h"

namespace {

// Splits text at line feeds. A final line feed adds no empty last line, so "a\nb\n" gives two
// lines, while a blank line in the middle counts as one and empty text gives none. The result
// cannot show whether the text ended in a line feed, which is why the tests below check the last
// character on its own.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

TEST(Usage, HelpNamesEveryPieceOfTheCommandLineAndTouchesNothing)
{
    ScratchDir dir;
    RunResult help = RunTalvorn(dir.Path, {"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    // Each piece is looked up as a plain substring anywhere in the text, so the order is not
    // checked but the spacing is: "  --  " with its blanks is not satisfied by the "--" that
    // begins "--diff".
    const char* pieces[] = {
        "Usage: talvorn [OPTIONS] FILE FUNCTION ARG1 [ARG2 [ARG3 [ARG4]]]",
        "--diff",
        "--check",
        "--validate CMD",
        "--keep N",
        "--edits LIST",
        "talvorn [OPTIONS] --edits LIST FILE",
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
        "talvorn: Filename DATA.TXT not found",
    };
    for (const char* piece : pieces)
        EXPECT_NE(help.Output.find(piece), std::string::npos) << "missing: " << piece;
    // A limit of 79 keeps the last column of an 80-column terminal free, where some terminals
    // would wrap. The size is counted in bytes.
    for (const std::string& line : Lines(help.Output))
        EXPECT_LE(line.size(), 79u) << "too wide for a terminal: " << line;
    // Three line feeds in a row are the end of one line and two blank lines after it.
    EXPECT_EQ(help.Output.find("\n\n\n"), std::string::npos) << "two blank lines in a row";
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
    // Stops the test here on a wrong count, because the checks below index all three lines.
    ASSERT_EQ(lines.size(), 3u) << version.Output;
    // The version macro is joined to the text before it by the compiler, so it must be defined as
    // a string literal and not as a bare number.
    EXPECT_EQ(lines[0], "talvorn " TALVORN_VERSION);
    // The whole string has to match: three numbers pass, while "1.2" or a suffix after the third
    // number fails.
    EXPECT_TRUE(std::regex_match(TALVORN_VERSION, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
    // The licence is read from the directory above the examples, so moving either one breaks this
    // path.
    std::vector<std::string> licence = Lines(ReadBytes(fs::path(TALVORN_EXAMPLES_DIR) / ".." / "LICENSE"));
    ASSERT_GE(licence.size(), 3u);
    EXPECT_EQ(licence[0], "MIT License");
    // Comparing with the third line of the file itself, instead of a copy of its words, makes the
    // test fail when only one of the two is changed.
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
    // With three parameters the first is taken as FILE and looked for on disk, so only that
    // failure is logged. With fewer, the log gets the input between => and <= and then the reason.
    // The trailing blank in "--help " is enough to make it another parameter.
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
        // A new directory for each case keeps the log down to the lines of that one run, so the
        // messages can be compared as a whole.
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
    // The name has no extension to replace, so the backup is --help.001, where DATA.TXT would give
    // DATA.001. Comparing the whole directory also shows that no log or hold file was left.
    EXPECT_EQ(DirContents(dir.Path),
              (std::map<std::string, std::string>{{"--help", "new\n"}, {"--help.001", "old\n"}}));
}

TEST(Usage, HelpThatCannotBeWrittenIsNoSuccess)
{
    ScratchDir dir;
    // The standard output on a full device: the text cannot be shown, so the exit
    // code says so.
    RunResult run = RunWrapped(dir.Path, {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full"}, {"--help"});
    EXPECT_NE(run.ExitCode, 0);
    // A shell exits with 127 when it cannot find the command, which would pass the check above
    // without the program having run. Thanks to exec, any exit code after a start is the program's
    // own.
    EXPECT_NE(run.ExitCode, 127) << "the wrapper did not start the program";
    EXPECT_TRUE(fs::is_empty(dir.Path));
}

namespace {

// Runs that are refused, each in a directory of its own: the messages of the log,
// and the lines that the caller reads on the standard error.
struct RefusedCase {
    const char* Name;
    // Paths relative to the scratch directory, with their bytes. A path may have a directory in
    // it, as SUB/DATA.TXT does.
    std::map<std::string, std::string> Files;
    std::vector<std::string> Params;
    // As logged without --diff; the test adds that option to the input line itself.
    std::vector<std::string> Messages;
    // Without the input line that the log may hold: "too few" logs two lines but tells one. The
    // pointer to --help is not listed here either, since it depends on where the standard error
    // goes.
    std::vector<std::string> Told;
};

const std::vector<RefusedCase>& RefusedCases()
{
    // Only refusals of the command line itself log the input first; those that come from the state
    // of the files or from a validation that ran do not. In "false~%s" the ~ stands for a blank.
    static const std::vector<RefusedCase> cases = {
        {"missing file",
         {},
         {"DATA.TXT", "R", "a", "b"},
         {"TALVORN: Filename DATA.TXT not found"},
         {"talvorn: Filename DATA.TXT not found"}},
        {"find on a missing file",
         {},
         {"DATA.TXT", "F", "a"},
         {"TALVORN: Filename DATA.TXT not found"},
         {"talvorn: Filename DATA.TXT not found"}},
        {"too few",
         {},
         {"DATA.TXT", "R"},
         {"TALVORN: Input=>DATA.TXT R<=", "TALVORN: Too few parameters, minimum of 3 required"},
         {"talvorn: Too few parameters, minimum of 3 required"}},
        {"too many",
         {{"DATA.TXT", "a\n"}},
         {"DATA.TXT", "R", "a", "b", "c", "d", "e"},
         {"TALVORN: Input=>DATA.TXT R a b c d e<=", "TALVORN: Too many parameters, maximum of 6 allowed"},
         {"talvorn: Too many parameters, maximum of 6 allowed"}},
        {"invalid function",
         {{"DATA.TXT", "a\n"}},
         {"DATA.TXT", "X", "a"},
         {"TALVORN: Input=>DATA.TXT X a<=", "TALVORN: Invalid function X"},
         {"talvorn: Invalid function X"}},
        {"hold file",
         {{"DATA.TXT", "a\n"}, {"DATA.GET", "kept\n"}},
         {"DATA.TXT", "R", "a", "b"},
         {"TALVORN: Hold file DATA.GET already exists, DATA.TXT not changed"},
         {"talvorn: Hold file DATA.GET already exists, DATA.TXT not changed"}},
        {"directory",
         {{"SUB/DATA.TXT", "a\n"}},
         {"SUB", "R", "a", "b"},
         {"TALVORN: Filename SUB is not a regular file"},
         {"talvorn: Filename SUB is not a regular file"}},
        {"validation command without the file",
         {{"DATA.TXT", "a\n"}},
         {"--validate", "true", "DATA.TXT", "R", "a", "b"},
         {"TALVORN: Input=>--validate true DATA.TXT R a b<=",
          "TALVORN: Validation command \"true\" has no %s, DATA.TXT not changed"},
         {"talvorn: Validation command \"true\" has no %s, DATA.TXT not changed"}},
        {"validation failed",
         {{"DATA.TXT", "a\n"}},
         {"--validate", "false~%s", "DATA.TXT", "R", "a", "b"},
         {"TALVORN: Validation failed for file DATA.TXT (false exited with 1)"},
         {"talvorn: Validation failed for file DATA.TXT (false exited with 1)"}},
    };
    return cases;
}

const std::string HelpPointer = "Try 'talvorn --help'.\n";

std::string LinesOf(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

}  // namespace

// Whatever the standard error is, each refusal is one line there without a time
// stamp, and the log holds its line as always; a person at a terminal is also
// pointed to --help. The standard output stays empty, with --diff or without.
TEST(CallerLines, EveryRefusalIsOneLineOnTheStandardError)
{
    for (const RefusedCase& c : RefusedCases()) {
        // Nine cases, each on a pipe and at a terminal, with --diff and without, make 36 runs.
        for (ErrorTo errorTo : {ErrorTo::Pipe, ErrorTo::Terminal}) {
            for (bool diff : {false, true}) {
                ScratchDir dir;
                for (const auto& [name, bytes] : c.Files) {
                    // Needed for SUB/DATA.TXT. For a plain name the parent is the scratch
                    // directory, which exists already, and the call does nothing.
                    fs::create_directories((dir / name).parent_path());
                    WriteBytes(dir / name, bytes);
                }
                // Copies, because the cases are shared by all four runs and the --diff runs change
                // both lists.
                std::vector<std::string> params = c.Params;
                std::vector<std::string> messages = c.Messages;
                if (diff) {
                    params.insert(params.begin(), "--diff");
                    // The input line repeats every parameter, so it must show the added one too.
                    // "TALVORN: Input=>" is 16 characters long, so "TALVORN: Input=>DATA.TXT R<="
                    // becomes "TALVORN: Input=>--diff DATA.TXT R<=".
                    for (std::string& message : messages)
                        if (message.starts_with("TALVORN: Input=>"))
                            message.insert(16, "--diff ");
                }
                std::string label = std::string(c.Name) + (diff ? " with --diff" : "") +
                                    (errorTo == ErrorTo::Terminal ? " at a terminal" : " on a pipe");
                ConsoleResult run = RunTalvornOn(dir.Path, params, errorTo);
                EXPECT_EQ(run.ExitCode, 1) << label;
                EXPECT_EQ(run.Output, "") << label;
                EXPECT_EQ(run.ErrorOutput, LinesOf(c.Told) + (errorTo == ErrorTo::Terminal ? HelpPointer : ""))
                    << label;
                EXPECT_EQ(LogMessages(dir.Path), messages) << label;
            }
        }
    }
}

// The log cannot be opened in a directory that does not exist: its line goes to
// the standard output, or under --diff to the standard error, whose message line
// follows it.
TEST(CallerLines, ConsoleFallbackLeavesTheDiffOutputEmpty)
{
    const std::string logged = "[0-9]+/[0-9]+/[0-9]{2} [0-9]+:[0-9]+:[0-9]+ "
                               "TALVORN: Filename missing/DATA.TXT not found\n";
    const std::string told = "talvorn: Filename missing/DATA.TXT not found\n";
    // One directory serves all the runs, since none of them may leave anything in it; the last
    // check holds them to that.
    ScratchDir dir;
    ConsoleResult shown = RunTalvornOn(dir.Path, {"missing/DATA.TXT", "F", "a"}, ErrorTo::Terminal);
    EXPECT_EQ(shown.ExitCode, 1);
    // The match covers the whole output, so a second line or a missing time stamp fails.
    EXPECT_TRUE(std::regex_match(shown.Output, std::regex(logged))) << shown.Output;
    EXPECT_EQ(shown.ErrorOutput, told + HelpPointer);
    ConsoleResult piped = RunTalvornOn(dir.Path, {"missing/DATA.TXT", "R", "a", "b"}, ErrorTo::Pipe);
    EXPECT_EQ(piped.ExitCode, 1);
    EXPECT_TRUE(std::regex_match(piped.Output, std::regex(logged))) << piped.Output;
    EXPECT_EQ(piped.ErrorOutput, told);
    for (ErrorTo errorTo : {ErrorTo::Pipe, ErrorTo::Terminal}) {
        ConsoleResult diff = RunTalvornOn(dir.Path, {"--diff", "missing/DATA.TXT", "R", "a", "b"}, errorTo);
        EXPECT_EQ(diff.ExitCode, 1);
        EXPECT_EQ(diff.Output, "");
        std::string pointer = errorTo == ErrorTo::Terminal ? HelpPointer : "";
        // Both lines now share one stream, so their order counts: the stamped log line, the
        // message, then the pointer if at a terminal.
        EXPECT_TRUE(std::regex_match(diff.ErrorOutput, std::regex(logged + told + pointer))) << diff.ErrorOutput;
    }
    EXPECT_TRUE(fs::is_empty(dir.Path));
}

TEST(CallerLines, QuietWhenNothingIsLogged)
{
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", "a\nb\n");
    ConsoleResult edit = RunTalvornOn(dir.Path, {"DATA.TXT", "R", "a", "c"}, ErrorTo::Terminal);
    EXPECT_EQ(edit.ExitCode, 0);
    ConsoleResult find = RunTalvornOn(dir.Path, {"DATA.TXT", "F", "b"}, ErrorTo::Terminal);
    // Exit code 1 is no refusal here: the line b stands in the edited file, and the standard error
    // must stay empty all the same.
    EXPECT_EQ(find.ExitCode, 1);
    ConsoleResult help = RunTalvornOn(dir.Path, {"--help"}, ErrorTo::Terminal);
    EXPECT_EQ(help.ExitCode, 0);
    for (const ConsoleResult* run : {&edit, &find, &help})
        EXPECT_EQ(run->ErrorOutput, "");
    // The help run is left out because its text belongs on the standard output.
    EXPECT_EQ(edit.Output + find.Output, "");
    // The exact contents show that there is no TALVORN.LOG: neither the edit nor the find logged
    // anything.
    EXPECT_EQ(DirContents(dir.Path),
              (std::map<std::string, std::string>{{"DATA.TXT", "c\nb\n"}, {"DATA.001", "a\nb\n"}}));
}
