/*
 * Runs the program in a fresh scratch directory for each case and compares what it leaves behind:
 * the exit code, the console output, the log messages and the complete set of files. The Driver
 * tests follow a call through its checks, from the parameter count over the target's existence to
 * the function code, and then through the decoding of the arguments. The Log tests cover the
 * format, growth, cutting and fallback of the log that refused calls write. Log bytes hold the
 * time of the run, so they are compared through the extracted messages or left out of the file
 * comparison.
 */
#include <gtest/gtest.h>

#include <regex>

#include "support/e2e.h"
#include "support/entry_state.h"

namespace {

using Files = std::map<std::string, std::string>;
using Messages = std::vector<std::string>;
using Params = std::vector<std::string>;

// Just one line holds "et" and all three hold "a", so the cases below can tell one hit from
// several and a partial match from a whole line.
const std::string Sample = "alpha\r\nbeta\r\ngamma\r\n";

// The brackets keep empty parameters and blanks visible in a failure message, which joining with
// blanks, as the log echo does, would hide.
std::string Joined(const Params& params)
{
    std::string text;
    for (const std::string& param : params)
        text += "[" + param + "]";
    return text;
}

}  // namespace

TEST(Driver, ReplaceKeepsPreviousFileAsFirstBackup)
{
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", "alpha\r\nbeta\r\n");
    RunResult run = RunTalvorn(dir.Path, {"DATA.TXT", "R", "beta", "gamma"});
    EXPECT_EQ(run.ExitCode, 0);
    // Comparing the whole directory also proves that a successful edit writes no log and leaves no
    // other file.
    EXPECT_EQ(DirContents(dir.Path), (std::map<std::string, std::string>{
                                         {"DATA.TXT", "alpha\r\ngamma\r\n"}, {"DATA.001", "alpha\r\nbeta\r\n"}}));
}

TEST(Driver, TooFewParametersAreEchoedAndRefused)
{
    ScratchDir dir;
    RunResult run = RunTalvorn(dir.Path, {});
    EXPECT_EQ(run.ExitCode, 1);
    // Without parameters the echo has no ">" before "<=", and with no target to name a directory,
    // the log goes to the current one.
    EXPECT_EQ(LogMessages(dir.Path), (std::vector<std::string>{
                                         "TALVORN: Input=<=", "TALVORN: Too few parameters, minimum of 3 required"}));
}

// The limits of 3 and 6 count the file name and the function code too. The log directory comes
// from the first parameter even though the call is refused before anything is edited.
TEST(Driver, WrongParameterCountIsEchoedToTheLogOfTheTargetsDirectory)
{
    const std::string tooFew = "TALVORN: Too few parameters, minimum of 3 required";
    const std::string tooMany = "TALVORN: Too many parameters, maximum of 6 allowed";
    struct Case {
        Params Call;
        const char* LogDir;  // "" is the current directory
        Messages Expected;
    };
    const Case cases[] = {
        {{}, "", {"TALVORN: Input=<=", tooFew}},
        {{"DATA.TXT"}, "", {"TALVORN: Input=>DATA.TXT<=", tooFew}},
        {{"sub/DATA.TXT", "R"}, "sub", {"TALVORN: Input=>sub/DATA.TXT R<=", tooFew}},
        {{"sub/DATA.TXT", "R", "a", "b", "c", "d", "e"}, "sub", {"TALVORN: Input=>sub/DATA.TXT R a b c d e<=", tooMany}},
        // An empty parameter is a parameter too.
        {{"DATA.TXT", "R", "a", "b", "c", "d", ""}, "", {"TALVORN: Input=>DATA.TXT R a b c d <=", tooMany}},
        {{"DATA.TXT", ""}, "", {"TALVORN: Input=>DATA.TXT <=", tooFew}},
    };
    for (const Case& c : cases) {
        // A new directory per case keeps the log of one call out of the messages expected from the
        // next.
        ScratchDir dir;
        fs::create_directory(dir / "sub");
        WriteOldFile(dir / "DATA.TXT", Sample);
        WriteOldFile(dir / "sub" / "DATA.TXT", Sample);
        EntryState before = StateOf(dir / "DATA.TXT");
        EntryState subBefore = StateOf(dir / "sub" / "DATA.TXT");
        RunResult run = RunTalvorn(dir.Path, c.Call);
        EXPECT_EQ(run.ExitCode, 1) << Joined(c.Call);
        EXPECT_EQ(run.Output, "") << Joined(c.Call);
        fs::path logDir = dir.Path / c.LogDir;
        // This is the directory of the two that must not receive a log: "sub" when the log belongs
        // in the current directory, and the current one otherwise.
        fs::path otherDir = *c.LogDir ? dir.Path : dir.Path / "sub";
        EXPECT_EQ(LogMessages(logDir), c.Expected) << Joined(c.Call);
        EXPECT_EQ(DirContents(otherDir), (Files{{"DATA.TXT", Sample}})) << Joined(c.Call);
        Files logged = DirContents(logDir);
        // The log is taken out before the comparison because its time stamps differ from run to
        // run; its messages were checked above.
        logged.erase("TALVORN.LOG");
        EXPECT_EQ(logged, (Files{{"DATA.TXT", Sample}})) << Joined(c.Call);
        EXPECT_EQ(StateOf(dir / "DATA.TXT"), before) << Joined(c.Call);
        EXPECT_EQ(StateOf(dir / "sub" / "DATA.TXT"), subBefore) << Joined(c.Call);
    }
}

// The target is looked for before the function code is judged: a missing file called with "x" or
// "Q" is reported as not found, not as an invalid function. A wrong parameter count, unlike this,
// is echoed first.
TEST(Driver, MissingTargetIsReportedWithoutEcho)
{
    struct Case {
        Params Call;
        const char* LogDir;
        const char* Message;
    };
    const Case cases[] = {
        {{"NOPE.TXT", "R", "a"}, "", "TALVORN: Filename NOPE.TXT not found"},
        {{"NOPE.TXT", "x", "a"}, "", "TALVORN: Filename NOPE.TXT not found"},
        {{"NOPE.TXT", "F", "a"}, "", "TALVORN: Filename NOPE.TXT not found"},
        {{"nope.txt", "a", "a", "b", "c", "d"}, "", "TALVORN: Filename nope.txt not found"},
        {{"sub/NOPE.TXT", "Q", "a"}, "sub", "TALVORN: Filename sub/NOPE.TXT not found"},
        // The file name is taken as typed: its escapes are not decoded.
        {{"DATA~TXT", "R", "a"}, "", "TALVORN: Filename DATA~TXT not found"},
        {{"", "R", "a"}, "", "TALVORN: Filename  not found"},
        // A name that only differs in case is another file.
        {{"data.txt", "R", "a"}, "", "TALVORN: Filename data.txt not found"},
        // A link that leads nowhere, or round in a circle, names no file.
        {{"DANGLE", "R", "a"}, "", "TALVORN: Filename DANGLE not found"},
        {{"LOOP", "F", "a"}, "", "TALVORN: Filename LOOP not found"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        fs::create_directory(dir / "sub");
        WriteBytes(dir / "DATA.TXT", Sample);
        // This is the name that DATA~TXT would decode to. If the program decoded file names, it
        // would find this file and the case would fail.
        WriteBytes(dir / "DATA TXT", Sample);
        // Creating a link does not need its target to exist, so this one dangles, and the next one
        // points at itself.
        fs::create_symlink("nodir/DATA.TXT", dir / "DANGLE");
        fs::create_symlink("LOOP", dir / "LOOP");
        RunResult run = RunTalvorn(dir.Path, c.Call);
        EXPECT_EQ(run.ExitCode, 1) << Joined(c.Call);
        EXPECT_EQ(run.Output, "") << Joined(c.Call);
        EXPECT_EQ(LogMessages(dir.Path / c.LogDir), (Messages{c.Message})) << Joined(c.Call);
        Files expected{{"DATA.TXT", Sample}, {"DATA TXT", Sample}};
        if (!*c.LogDir)
            expected["TALVORN.LOG"] = ReadBytes(dir / "TALVORN.LOG");
        EXPECT_EQ(DirContents(dir.Path), expected) << Joined(c.Call);
        // The listing does not show links, so the link is read here to prove that it was not
        // replaced by a file.
        EXPECT_EQ(fs::read_symlink(dir / "DANGLE"), "nodir/DATA.TXT");
        EXPECT_FALSE(fs::exists(dir / "nodir"));
    }
}

TEST(Driver, InvalidFunctionIsEchoedAndRefused)
{
    // The first character decides: "GR" fails although it holds an R, and "$R" and "~R" fail
    // because the code is not decoded before it is judged. The empty code and a byte above 0x7F
    // are refused in the same way.
    const Params codes = {"x", "X1", "B", "1", "$R", "~R", "", "\xe1", "GR"};
    for (const std::string& code : codes) {
        ScratchDir dir;
        WriteOldFile(dir / "DATA.TXT", Sample);
        EntryState before = StateOf(dir / "DATA.TXT");
        RunResult run = RunTalvorn(dir.Path, {"DATA.TXT", code, "a~b", "$G"});
        EXPECT_EQ(run.ExitCode, 1) << code;
        // The echo shows the arguments as typed, with "a~b" and "$G" still undecoded.
        EXPECT_EQ(LogMessages(dir.Path), (Messages{"TALVORN: Input=>DATA.TXT " + code + " a~b $G<=",
                                                   "TALVORN: Invalid function " + code}))
            << code;
        EXPECT_EQ(DirContents(dir.Path), (Files{{"DATA.TXT", Sample}, {"TALVORN.LOG", ReadBytes(dir / "TALVORN.LOG")}}))
            << code;
        EXPECT_EQ(StateOf(dir / "DATA.TXT"), before) << code;
    }
}

TEST(Driver, FunctionCodeAndModifierCountInEitherCase)
{
    const std::string changedBeta = "alpha\r\nB\r\ngamma\r\n";
    const std::string noBeta = "alpha\r\ngamma\r\n";
    const std::string bxa = "alpha\r\nbxa\r\ngamma\r\n";
    struct Case {
        Params Call;
        std::string After;  // Sample when the file is not changed
    };
    // A code counts by its first character and, where the function knows it, its second. So
    // "apple" means AP: "et" may stand anywhere in the target line, and the new line goes in after
    // beta. Calls that match nothing still end with exit code 0.
    const Case cases[] = {
        {{"r", "beta", "B"}, changedBeta},
        {{"R", "BETA", "B"}, changedBeta},
        {{"R", "et", "B"}, Sample},       // whole lines only
        {{"rp", "et", "B"}, changedBeta},  // P: the text may stand anywhere in the line
        {{"Rp", "et", "B"}, changedBeta},
        {{"RX", "et", "B"}, Sample},         // another second character is ignored
        {{"RPX", "et", "B"}, changedBeta},   // and so is every character after the second
        {{"d", "et"}, Sample},
        {{"dP", "ET"}, noBeta},
        {{"Dp", "et"}, noBeta},
        {{"D", "Beta"}, noBeta},
        {{"c", "ET", "x"}, bxa},
        {{"CP", "ET", "x"}, bxa},    // P is no modifier of C
        {{"CC", "ET", "x"}, Sample},  // C: exact case
        {{"cc", "et", "x"}, bxa},
        {{"Cc", "ET", "x"}, Sample},
        {{"a", "new"}, Sample + "new\r\n"},
        {{"AX", "new", "et"}, Sample},  // plain A: the target must be the whole line
        {{"apple", "new", "et"}, "alpha\r\nbeta\r\nnew\r\ngamma\r\n"},
        {{"aP", "new", "ET", "b"}, "alpha\r\nnew\r\nbeta\r\ngamma\r\n"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        WriteOldFile(dir / "DATA.TXT", Sample);
        Params call = c.Call;
        call.insert(call.begin(), "DATA.TXT");
        RunResult run = RunTalvorn(dir.Path, call);
        EXPECT_EQ(run.ExitCode, 0) << Joined(call);
        EXPECT_EQ(run.Output, "") << Joined(call);
        Files expected{{"DATA.TXT", c.After}};
        // A backup is expected just for a file that changed; for the other rows the target must be
        // alone in the directory.
        if (c.After != Sample)
            expected["DATA.001"] = Sample;
        EXPECT_EQ(DirContents(dir.Path), expected) << Joined(call);
    }
}

TEST(Driver, FindAnswersInItsExitCodeWhateverTheCase)
{
    // The exit code tells none, one or more than one apart rather than counting lines: "zz" gives
    // 0, "et" gives 1, and "a" gives 2 although three lines hold it. F finds partial text without
    // P, and SC makes case count, so ALPHA is then not found.
    const std::pair<Params, int> cases[] = {
        {{"F", "a"}, 2},  {{"f", "et"}, 1}, {{"FP", "et"}, 1}, {{"fx", "zz"}, 0},
        {{"F", "ALPHA"}, 1}, {{"F", "ALPHA", "SC"}, 0},
    };
    for (const auto& [args, count] : cases) {
        ScratchDir dir;
        WriteOldFile(dir / "DATA.TXT", Sample);
        EntryState before = StateOf(dir / "DATA.TXT");
        Params call = args;
        call.insert(call.begin(), "DATA.TXT");
        RunResult run = RunTalvorn(dir.Path, call);
        EXPECT_EQ(run.ExitCode, count) << Joined(call);
        EXPECT_EQ(DirContents(dir.Path), (Files{{"DATA.TXT", Sample}})) << Joined(call);
        EXPECT_EQ(StateOf(dir / "DATA.TXT"), before) << Joined(call);
    }
}

TEST(Driver, ArgumentsArriveWithTheirEscapesDecoded)
{
    struct Case {
        std::string Before;
        Params Call;
        std::string After;
    };
    const Case cases[] = {
        {Sample, {"C", "beta", "a~b$Gc$p$I$o~"}, "alpha\r\na b>c%<> \r\ngamma\r\n"},
        {"x>y\r\n", {"C", "$g", "~~"}, "x  y\r\n"},
        {"<tag> 100%\r\n", {"CC", "$ltag$G~100$P", "$$G"}, "$>\r\n"},
        {"cost$\r\n", {"R", "cost$", "$X$~"}, "$X$ \r\n"},
        {Sample, {"A", "new~line", "$ibeta$o", "", ""}, Sample},  // the target "<BETA>" is no line
        {"<beta>\r\n", {"A", "new~line", "$ibeta$o", "B"}, "new line\r\n<beta>\r\n"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        WriteBytes(dir / "DATA.TXT", c.Before);
        Params call = c.Call;
        call.insert(call.begin(), "DATA.TXT");
        RunResult run = RunTalvorn(dir.Path, call);
        EXPECT_EQ(run.ExitCode, 0) << Joined(call);
        Files expected{{"DATA.TXT", c.After}};
        if (c.After != c.Before)
            expected["DATA.001"] = c.Before;
        EXPECT_EQ(DirContents(dir.Path), expected) << Joined(call);
    }
}

TEST(Driver, FileNameAndFunctionCodeKeepTheirEscapes)
{
    ScratchDir dir;
    WriteBytes(dir / "a~b$G.TXT", Sample);
    // "R~" works as R because its second character is ignored, whereas "~R" below starts with a
    // character that names no function. Only the replacement is decoded, from "x~y" to "x y"; the
    // file and its backup keep the typed name.
    RunResult run = RunTalvorn(dir.Path, {"a~b$G.TXT", "R~", "beta", "x~y"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(DirContents(dir.Path),
              (Files{{"a~b$G.TXT", "alpha\r\nx y\r\ngamma\r\n"}, {"a~b$G.001", Sample}}));

    run = RunTalvorn(dir.Path, {"a~b$G.TXT", "~R", "a~b", "$G"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(LogMessages(dir.Path),
              (Messages{"TALVORN: Input=>a~b$G.TXT ~R a~b $G<=", "TALVORN: Invalid function ~R"}));
}

TEST(Driver, ParametersAreUsedAsHandedOverBlanksIncluded)
{
    ScratchDir dir;
    WriteBytes(dir / "my data.txt", Sample);
    RunResult run = RunTalvorn(dir.Path, {"my data.txt", "R", "beta", " two  words "});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(DirContents(dir.Path),
              (Files{{"my data.txt", "alpha\r\n two  words \r\ngamma\r\n"}, {"my data.001", Sample}}));

    // An empty argument is an argument: three parameters are enough.
    Files before = DirContents(dir.Path);
    // No line of the file is empty, so the search for an empty text changes nothing, and the
    // unchanged directory shows that no second backup was made.
    run = RunTalvorn(dir.Path, {"my data.txt", "R", "", "x"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(DirContents(dir.Path), before);

    run = RunTalvorn(dir.Path, {"my data.txt", "x y", "a b"});
    EXPECT_EQ(run.ExitCode, 1);
    // The echo joins the parameters with single blanks, so it does not show where one ends: "x y"
    // and "a b" read like four words.
    EXPECT_EQ(LogMessages(dir.Path),
              (Messages{"TALVORN: Input=>my data.txt x y a b<=", "TALVORN: Invalid function x y"}));
}

TEST(Driver, BackslashAndColonAreOrdinaryNameCharacters)
{
    struct Case {
        const char* Target;
        const char* Backup;
    };
    // In the last row the name before the dot is C:\WORK\DATA. Its first eight characters are
    // "C:\WORK\", so the backup becomes "C:\WORK\.001" in the same directory.
    const Case cases[] = {
        {"x\\DATA.TXT", "x\\DATA.001"},
        {"C:DATA.TXT", "C:DATA.001"},
        // The name part is cut to eight characters, backslashes included.
        {"C:\\WORK\\DATA.TXT", "C:\\WORK\\.001"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        WriteBytes(dir / c.Target, Sample);
        RunResult run = RunTalvorn(dir.Path, {c.Target, "R", "beta", "x"});
        EXPECT_EQ(run.ExitCode, 0) << c.Target;
        EXPECT_EQ(DirContents(dir.Path), (Files{{c.Target, "alpha\r\nx\r\ngamma\r\n"}, {c.Backup, Sample}}))
            << c.Target;
        // A refused call shows where the log goes: it lands in the current directory, so neither
        // the backslash nor the colon splits off a directory.
        run = RunTalvorn(dir.Path, {c.Target, "R"});
        EXPECT_EQ(run.ExitCode, 1) << c.Target;
        EXPECT_EQ(LogMessages(dir.Path), (Messages{"TALVORN: Input=>" + std::string(c.Target) + " R<=",
                                                   "TALVORN: Too few parameters, minimum of 3 required"}))
            << c.Target;
    }
}

TEST(Log, IsCreatedWithExactlyOneLine)
{
    ScratchDir dir;
    RunResult run = RunTalvorn(dir.Path, {"DATA.TXT", "R", "a"});
    EXPECT_EQ(run.ExitCode, 1);
    std::string log = ReadBytes(dir / "TALVORN.LOG");
    // The date and time fields may have one or two digits, except the year, which has two. The
    // match must cover the complete log, so a second line or a stray byte before or after makes it
    // fail.
    static const std::regex line(R"([0-9]{1,2}/[0-9]{1,2}/[0-9]{2} [0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2} TALVORN: Filename DATA\.TXT not found\r\n)");
    EXPECT_TRUE(std::regex_match(log, line)) << log;
    EXPECT_EQ(DirContents(dir.Path).size(), 1u);
}

TEST(Log, IsAppendedToAndLosesItsEndOfFileMark)
{
    // The stamps are fixed text from earlier runs, in a short and in a long form, so both lengths
    // must be read back as messages.
    const std::string earlier = "1/2/03 4:5:6 TALVORN: first\r\n12/31/99 23:59:59 TALVORN: second\r\n";
    const std::pair<std::string, const char*> cases[] = {
        {earlier, "plain"},
        {earlier + "\x1A", "end-of-file mark"},
        {earlier + "\x1A\x1A\x1A", "several marks"},
    };
    for (const auto& [before, name] : cases) {
        ScratchDir dir;
        WriteBytes(dir / "TALVORN.LOG", before);
        RunResult run = RunTalvorn(dir.Path, {"DATA.TXT", "R", "a"});
        EXPECT_EQ(run.ExitCode, 1) << name;
        std::string log = ReadBytes(dir / "TALVORN.LOG");
        // The earlier lines must survive byte for byte; only the marks after them may go, however
        // many there are. A mark left in place would stand between the old lines and the new one.
        EXPECT_EQ(log.substr(0, earlier.size()), earlier) << name;
        EXPECT_EQ(LogMessages(dir.Path),
                  (Messages{"TALVORN: first", "TALVORN: second", "TALVORN: Filename DATA.TXT not found"}))
            << name;
        // A second run proves that the log can be appended to again after the marks were removed.
        run = RunTalvorn(dir.Path, {"DATA.TXT"});
        EXPECT_EQ(LogMessages(dir.Path),
                  (Messages{"TALVORN: first", "TALVORN: second", "TALVORN: Filename DATA.TXT not found",
                            "TALVORN: Input=>DATA.TXT<=", "TALVORN: Too few parameters, minimum of 3 required"}))
            << name;
    }
}

TEST(Log, LongEchoIsCutTo255Characters)
{
    ScratchDir dir;
    // With its 16 characters of "TALVORN: Input=>", the echo has at least 316 characters, so it is
    // over the limit whatever the length of the time stamp.
    std::string name(300, 'n');
    RunResult run = RunTalvorn(dir.Path, {name, "R"});
    EXPECT_EQ(run.ExitCode, 1);
    Messages messages = LogMessages(dir.Path);
    // The checks below index both messages, so the test has to stop here if one is missing.
    ASSERT_EQ(messages.size(), 2u);
    // The time-stamped line is 255 characters: the echo loses its end.
    std::string log = ReadBytes(dir / "TALVORN.LOG");
    EXPECT_EQ(log.find("\r\n"), 255u);
    // The limit includes the time stamp, which with its blank takes at most 18 characters, as in
    // "12/31/99 23:59:59 ". The message keeps at least 237, and its exact length depends on the
    // time of the run, hence the comparison with a prefix of its own length.
    EXPECT_GE(messages[0].size(), 255u - 18u);
    EXPECT_EQ(messages[0], ("TALVORN: Input=>" + name).substr(0, messages[0].size()));
    EXPECT_EQ(messages[1], "TALVORN: Too few parameters, minimum of 3 required");
}

TEST(Log, GoesToTheStandardOutputWhenItCannotBeOpened)
{
    {
        ScratchDir dir;
        // A directory under the log's name keeps the log from being opened. The messages must then
        // appear on the console, with the exit code unchanged and the directory left empty.
        fs::create_directory(dir / "TALVORN.LOG");
        RunResult run = RunTalvorn(dir.Path, {"DATA.TXT"});
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(ConsoleMessages(run.Output),
                  (Messages{"TALVORN: Input=>DATA.TXT<=", "TALVORN: Too few parameters, minimum of 3 required"}));
        EXPECT_EQ(DirContents(dir.Path), Files{});
        EXPECT_TRUE(fs::is_empty(dir / "TALVORN.LOG"));
    }
    {
        ScratchDir dir;
        // Here the log's directory itself does not exist. It must not be created for the sake of
        // the log.
        RunResult run = RunTalvorn(dir.Path, {"nodir/DATA.TXT", "R", "a"});
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(ConsoleMessages(run.Output), (Messages{"TALVORN: Filename nodir/DATA.TXT not found"}));
        EXPECT_TRUE(fs::is_empty(dir.Path));
    }
}
