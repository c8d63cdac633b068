// The Windows program run from end to end: its raw command line, Windows paths,
// names beyond ASCII, read-only files and a file that another program holds.
#include <windows.h>

#include <gtest/gtest.h>

#include "support/e2e_windows.h"

namespace {

// Builds a path from UTF-8 bytes. On Windows a path made from a plain char string is read in the
// active code page, so the bytes are passed on as char8_t, which std::filesystem takes as UTF-8
// whatever that code page is.
fs::path U8Path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

}  // namespace

TEST(WindowsRun, SplitsItsRawCommandLineAtBlanksAndTabsWithoutQuoting)
{
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", "\"old\"\r\nkeep\r\n");
    // The raw line starts with blanks, mixes tabs and runs of blanks between the words, and ends
    // with a tab. It still gives four words: DATA.TXT, r, "old" and "new". The lower-case r works
    // as R, and the quotation marks stay in both texts, so they are searched for and written as
    // they stand.
    RunResult run = RunCommandLine(dir.Path, L"  DATA.TXT\tr \t \"old\"   \"new\"\t");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(Contents(dir.Path), (std::map<std::string, std::string>{
                                      {"DATA.TXT", "\"new\"\r\nkeep\r\n"}, {"DATA.001", "\"old\"\r\nkeep\r\n"}}));
}

TEST(WindowsRun, EchoesTheWordsJoinedByOneBlank)
{
    ScratchDir dir;
    // The literal is split after \x01 because a hex escape takes in all the hex digits that
    // follow, and the d would become part of it. The control character separates words just as a
    // blank does, so c and d come out as two words. The quotation marks join nothing: "e and f"
    // count separately, which makes seven words against the limit of six.
    RunResult run = RunCommandLine(dir.Path, L"a\t\tb  c\x01" L"d \"e f\" g");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(LogMessages(dir.Path), (std::vector<std::string>{"TALVORN: Input=>a b c d \"e f\" g<=",
                                                               "TALVORN: Too many parameters, maximum of 6 allowed"}));
}

TEST(WindowsRun, QuotationMarksArePartOfTheFileName)
{
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", "x\r\n");
    // The marks go into the name that is looked up, so the existing DATA.TXT does not match and
    // its bytes stay as they were.
    RunResult run = RunCommandLine(dir.Path, L"\"DATA.TXT\" R x y");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(LogMessages(dir.Path), (std::vector<std::string>{"TALVORN: Filename \"DATA.TXT\" not found"}));
    EXPECT_EQ(ReadBytes(dir / "DATA.TXT"), "x\r\n");
}

TEST(WindowsRun, BackslashSlashAndDrivePrefixNameTheTargetsDirectory)
{
    // Each way of naming sub\DATA.TXT puts hold file, backup and log in sub.
    ScratchDir dir;
    std::string drive = dir.Path.string().substr(0, 2);  // "C:", the current drive
    // The last target has a drive but no backslash after the colon, as in C:sub\DATA.TXT. Windows
    // resolves such a name against the current directory of that drive, not against its root.
    const std::string targets[] = {"sub\\DATA.TXT", "sub/DATA.TXT", (dir.Path / "sub").string() + "\\DATA.TXT",
                                   drive + "sub\\DATA.TXT"};
    for (const std::string& target : targets) {
        // Starting each round with an empty sub lets the backup number begin at 001 again and
        // leaves no log messages from the round before.
        fs::remove_all(dir / "sub");
        fs::create_directory(dir / "sub");
        WriteBytes(dir / "sub" / "DATA.TXT", "a\r\nb\r\n");
        RunResult run = RunTalvorn(dir.Path, {target, "D", "a"});
        EXPECT_EQ(run.ExitCode, 0) << target;
        // The exact match also shows that a successful run leaves neither a hold file nor a log
        // behind.
        EXPECT_EQ(Contents(dir / "sub"), (std::map<std::string, std::string>{{"DATA.TXT", "b\r\n"},
                                                                            {"DATA.001", "a\r\nb\r\n"}}))
            << target;
        // A missing file is logged beside where it would be.
        RunResult missing = RunTalvorn(dir.Path, {target + "X", "F", "a"});
        EXPECT_EQ(missing.ExitCode, 1) << target;
        // The message repeats the target as it was typed, with its own slashes and drive, not a
        // normalized path.
        EXPECT_EQ(LogMessages(dir / "sub"),
                  (std::vector<std::string>{"TALVORN: Filename " + target + "X not found"}))
            << target;
        // Contents leaves out directories, since sub itself exists here. An empty map therefore
        // means that no file landed beside sub.
        EXPECT_EQ(Contents(dir.Path), (std::map<std::string, std::string>{})) << target;
    }
}

TEST(WindowsRun, DriveRelativeNameWithoutDirectoryUsesTheCurrentDirectory)
{
    ScratchDir dir;
    std::string drive = dir.Path.string().substr(0, 2);
    WriteBytes(dir / "DATA", "x\r\n");
    RunResult run = RunTalvorn(dir.Path, {drive + "DATA", "R", "x", "y"});
    EXPECT_EQ(run.ExitCode, 0);
    // The name has no extension, so the backup number is simply added: DATA gives DATA.001. This
    // check comes before the faulty run below, whose log would otherwise show up in the map.
    EXPECT_EQ(Contents(dir.Path),
              (std::map<std::string, std::string>{{"DATA", "y\r\n"}, {"DATA.001", "x\r\n"}}));
    RunResult bad = RunTalvorn(dir.Path, {drive + "DATA", "Q", "x"});
    EXPECT_EQ(bad.ExitCode, 1);
    // An invalid function logs two messages, first the words joined by blanks and then the reason.
    // The drive prefix does not move the log out of the current directory.
    EXPECT_EQ(LogMessages(dir.Path), (std::vector<std::string>{"TALVORN: Input=>" + drive + "DATA Q x<=",
                                                               "TALVORN: Invalid function Q"}));
}

TEST(WindowsRun, NamesAndTextsBeyondAsciiAreTheSameBytes)
{
    ScratchDir dir;
    const std::string name = "D\xC3\x84TA.TXT";  // DÄTA.TXT
    WriteBytes(dir.Path / U8Path(name), "gr\xC3\xBCn\r\nblau\r\n");
    // In the new text ~ stands for a blank and $G for >, so the euro sign followed by ~5$G is
    // written as the euro sign, a blank and 5>. The bytes of the multi-byte characters pass
    // through unchanged.
    RunResult run = RunTalvorn(dir.Path, {name, "C", "gr\xC3\xBCn", "\xE2\x82\xAC~5$G"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(Contents(dir.Path),
              (std::map<std::string, std::string>{{name, "\xE2\x82\xAC 5>\r\nblau\r\n"},
                                                  {"D\xC3\x84TA.001", "gr\xC3\xBCn\r\nblau\r\n"}}));
    RunResult find = RunTalvorn(dir.Path, {name, "F", "\xE2\x82\xAC"});
    // F ends with 1 because one line holds the euro sign. The missing file below also ends with 1,
    // so the log tells the two apart: it holds just the message about the missing file.
    EXPECT_EQ(find.ExitCode, 1);
    RunResult missing = RunTalvorn(dir.Path, {"\xC3\xBC.TXT", "F", "x"});
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_EQ(LogMessages(dir.Path), (std::vector<std::string>{"TALVORN: Filename \xC3\xBC.TXT not found"}));
}

// A name part longer than 8 bytes of UTF-8 is cut before the character that does
// not fit whole: the backups are named by it, found again, and removed by --keep.
TEST(WindowsRun, BackupsOfANameBeyondAsciiKeepWholeCharactersAndAreCounted)
{
    ScratchDir dir;
    const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.TXT";  // three characters of 3 bytes each
    const std::string base = "\xE6\x97\xA5\xE6\x9C\xAC";
    WriteBytes(dir.Path / U8Path(name), "a\r\n");
    for (const char* line : {"b", "c", "d"})
        EXPECT_EQ(RunTalvorn(dir.Path, {"--keep", "1", name, "A", line}).ExitCode, 0) << line;
    std::map<std::string, std::string> files = Contents(dir.Path);
    files.erase("TALVORN.LOG");
    EXPECT_EQ(files,
              (std::map<std::string, std::string>{{name, "a\r\nb\r\nc\r\nd\r\n"}, {base + ".003", "a\r\nb\r\nc\r\n"}}));
    EXPECT_EQ(LogMessages(dir.Path), (std::vector<std::string>{"TALVORN: Backup " + base + ".001 removed, 1 kept",
                                                               "TALVORN: Backup " + base + ".002 removed, 1 kept"}));
}

TEST(WindowsRun, ReadOnlyTargetIsEditedAndStaysReadOnly)
{
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", "a\r\n");
    std::wstring target = (dir.Path / "DATA.TXT").wstring();
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    RunResult run = RunTalvorn(dir.Path, {"DATA.TXT", "A", "b"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // The backup is the previous file, attribute and all.
    EXPECT_NE(GetFileAttributesW((dir.Path / "DATA.001").wstring().c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // Nothing to change: the read-only file is put back as it was.
    RunResult same = RunTalvorn(dir.Path, {"DATA.TXT", "R", "none", "x"});
    // No line holds "none", so nothing is replaced. The map at the end has no DATA.002, which
    // shows that a run without a change makes no backup.
    EXPECT_EQ(same.ExitCode, 0);
    EXPECT_NE(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // The attribute is cleared only after the checks that need it. DeleteFile refuses a read-only
    // file, so leaving it set could get in the way of removing the scratch files.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesW((dir.Path / "DATA.001").wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Contents(dir.Path),
              (std::map<std::string, std::string>{{"DATA.TXT", "a\r\nb\r\n"}, {"DATA.001", "a\r\n"}}));
}

TEST(WindowsRun, FileHeldByAnotherProgramIsARunTimeErrorAndStaysAsItWas)
{
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", "a\r\n");
    // Readers may share it, but it may not be renamed or deleted while held.
    HANDLE held = CreateFileW((dir.Path / "DATA.TXT").wstring().c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // The handle was opened without FILE_SHARE_DELETE, and that is what blocks renaming. If
    // opening failed, the runs below would meet a free file and prove nothing.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    RunResult run = RunTalvorn(dir.Path, {"DATA.TXT", "R", "a", "b"});
    RunResult find = RunTalvorn(dir.Path, {"DATA.TXT", "F", "a"});
    CloseHandle(held);
    // This failure has its own exit code, 5, and its text goes to the output. Refusals that the
    // program logs end with 1.
    EXPECT_EQ(run.ExitCode, 5);
    EXPECT_EQ(run.Output, "Runtime error 005 at 0001:0013.\r\n");
    EXPECT_EQ(find.ExitCode, 1);  // reading it is allowed: one line holds "a"
    // The edit stopped before it left anything behind: no hold file, no backup and no log.
    EXPECT_EQ(Contents(dir.Path), (std::map<std::string, std::string>{{"DATA.TXT", "a\r\n"}}));
}

TEST(WindowsRun, LeftOverHoldFileIsNeverTouched)
{
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", "a\r\n");
    // The name is in lower case on purpose. Windows file names are matched without regard to case,
    // so it still takes the name DATA.GET, which the message spells in capitals.
    WriteBytes(dir / "data.get", "held\r\n");
    RunResult run = RunTalvorn(dir.Path, {"DATA.TXT", "R", "a", "b"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(LogMessages(dir.Path),
              (std::vector<std::string>{"TALVORN: Hold file DATA.GET already exists, DATA.TXT not changed"}));
    EXPECT_EQ(ReadBytes(dir / "DATA.TXT"), "a\r\n");
    EXPECT_EQ(ReadBytes(dir / "data.get"), "held\r\n");
}

TEST(WindowsRun, HelpTellsThatQuotationMarksDoNotJoinWords)
{
    ScratchDir dir;
    RunResult run = RunTalvorn(dir.Path, {"--help"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Output.find("Quotation marks are ordinary characters: every blank ends a parameter.\n"),
              std::string::npos);
    EXPECT_EQ(run.Output.find("quoting works"), std::string::npos);
    // Asking for help writes no log and creates no file.
    EXPECT_EQ(Contents(dir.Path), (std::map<std::string, std::string>{}));
}

TEST(WindowsRun, DevicesAndDirectoriesAreRefusedWithoutBeingRead)
{
    // None of them is read: the console would wait for a keyboard.
    struct Case {
        const char* Target;
        const char* Message;
    };
    const Case cases[] = {
        {"NUL", "TALVORN: Filename NUL is not a regular file"},
        {"CON", "TALVORN: Filename CON not found"},
        {"sub", "TALVORN: Filename sub is not a regular file"},
        {"sub\\", "TALVORN: Filename sub\\ is not a regular file"},
    };
    for (const Case& c : cases) {
        // F is given the extra y as well, yet the message is about the target. Each pair of target
        // and function gets a fresh directory, so its log holds exactly one message.
        for (const char* function : {"F", "R"}) {
            ScratchDir dir;
            fs::create_directory(dir / "sub");
            RunResult run = RunTalvorn(dir.Path, {c.Target, function, "x", "y"});
            EXPECT_EQ(run.ExitCode, 1) << c.Target << " " << function;
            // A trailing backslash makes sub the directory part of the name, so the log is written
            // inside it. Plain sub has no directory part, and its log goes to the directory of the
            // run.
            std::string logDir = std::string(c.Target) == "sub\\" ? "sub" : "";
            EXPECT_EQ(LogMessages(logDir.empty() ? dir.Path : dir / logDir), (std::vector<std::string>{c.Message}))
                << c.Target << " " << function;
            EXPECT_TRUE(fs::is_empty(dir / "sub") || logDir == "sub") << c.Target;
        }
    }
}

TEST(WindowsRun, LogThatCannotBeOpenedGoesToTheStandardOutputWithCrLf)
{
    ScratchDir dir;
    // A directory that already has the log's name makes opening the log as a file fail.
    fs::create_directory(dir / "TALVORN.LOG");
    RunResult run = RunTalvorn(dir.Path, {"DATA.TXT", "F", "x"});
    EXPECT_EQ(run.ExitCode, 1);
    // The text before this mark is skipped because it is not fixed. The rest is compared to its
    // very end, so the line must close with CR LF and nothing may follow it.
    std::size_t stamp = run.Output.find(" TALVORN: ");
    ASSERT_NE(stamp, std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.substr(stamp), " TALVORN: Filename DATA.TXT not found\r\n");
}

TEST(WindowsRun, RunsAtTheSameTimeOnOneFileNeverLoseAnEdit)
{
    // Each run adds its own line; a run that finds the file held refuses and
    // changes nothing, so every run that reports success has its line in the file.
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", "start\r\n");
    constexpr int Runs = 8;
    PROCESS_INFORMATION children[Runs] = {};
    std::wstring directory = dir.Path.wstring();
    for (int i = 0; i < Runs; ++i) {
        // The program path is quoted because it may contain blanks. The string must be writable,
        // since CreateProcessW may change the command line buffer it is given.
        std::wstring line = L"\"" + ProgramPath() + L"\" DATA.TXT A line" + std::to_wstring(i);
        STARTUPINFOW start{};
        start.cb = sizeof start;
        // The loop does not wait for a child, so the runs can overlap.
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(),
                                   &start, &children[i]));
    }
    int done = 0;
    for (int i = 0; i < Runs; ++i) {
        WaitForSingleObject(children[i].hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(children[i].hProcess, &code);
        CloseHandle(children[i].hThread);
        CloseHandle(children[i].hProcess);
        // A run may succeed or be refused. A run-time error such as 5 would mean that it collided
        // with another in the middle of its work.
        EXPECT_TRUE(code == 0 || code == 1) << code;
        done += code == 0 ? 1 : 0;
    }
    std::string now = ReadBytes(dir / "DATA.TXT");
    int lines = 0;
    // Each CR LF counts as one line, and the search goes on two bytes later, past the pair. With
    // three successful runs the file holds the start line and three more, so four.
    for (std::size_t at = now.find("\r\n"); at != std::string::npos; at = now.find("\r\n", at + 2))
        ++lines;
    EXPECT_GE(done, 1);
    EXPECT_EQ(lines, 1 + done) << now;
    // One backup per edit, and the refused runs said why.
    std::map<std::string, std::string> contents = Contents(dir.Path);
    EXPECT_EQ(contents.count("DATA.GET"), 0u);
    std::size_t backups = 0;
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    // Eight runs reach DATA.008 at most, which DATA.0 still covers.
    for (const auto& [name, bytes] : contents)
        backups += name.rfind("DATA.0", 0) == 0 ? 1u : 0u;
    EXPECT_EQ(backups, static_cast<std::size_t>(done));
    // If all runs succeed there is no log to read, so the messages are then an empty list.
    std::vector<std::string> messages =
        contents.count("TALVORN.LOG") != 0 ? LogMessages(dir.Path) : std::vector<std::string>{};
    EXPECT_EQ(messages.size(), static_cast<std::size_t>(Runs - done));
    // A run that meets another's lock before its hold name says another program holds the file.
    for (const std::string& message : messages)
        EXPECT_TRUE(message == "TALVORN: Hold file DATA.GET already exists, DATA.TXT not changed" ||
                    message == "TALVORN: Filename DATA.TXT is locked by another program, not changed")
            << message;
}

// A dangling link at the first backup name: the search may take the name for free
// while the rename finds it taken. The run moves on to the next name and ends.
TEST(WindowsRun, ADanglingLinkAtABackupNameIsPassedBy)
{
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", "a\r\n");
    // Some systems report the link made without making it.
    if (!CreateSymbolicLinkW((dir.Path / "DATA.001").wstring().c_str(), L"NOWHERE.TXT",
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        !fs::is_symlink(dir / "DATA.001"))
        GTEST_SKIP() << "symbolic links cannot be made here";
    RunResult run = RunTalvorn(dir.Path, {"DATA.TXT", "R", "a", "b"});
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(ReadBytes(dir / "DATA.TXT"), "b\r\n");
    // DATA.001 is taken by the link, so the old contents end up under the next number.
    EXPECT_EQ(ReadBytes(dir / "DATA.002"), "a\r\n");
    EXPECT_FALSE(fs::exists(dir / "DATA.GET"));
    // is_symlink looks at the link itself. exists would follow it to the missing target and report
    // false even though the link is still there.
    EXPECT_TRUE(fs::is_symlink(dir / "DATA.001"));
}

// The command of --validate is started directly; here it is the program itself,
// whose F tells by its exit code whether the new contents hold a text.
TEST(WindowsRun, ValidateStartsTheCommandAndKeepsOrPutsBackTheChange)
{
    // With its drive: the command runs in the directory of the scratch files.
    std::string self = fs::absolute(fs::path(TALVORN_PATH)).make_preferred().string();
    struct Case {
        std::string Command;
        int Exit;
        std::string Logged;
    };
    // In the command ~ stands for a blank and %s for the file to check. After beta becomes X, F
    // finds no "nothing" and exits with 0, so the change is kept. F finds X in one line and exits
    // with 1, so the change is undone. A command that cannot be started also undoes it.
    const Case cases[] = {
        {self + "~%s~F~nothing", 0, ""},
        {self + "~%s~F~X", 1, "TALVORN: Validation failed for file DATA.TXT (" + self + " exited with 1)"},
        {"no-such-validating-program.exe~%s", 1,
         "TALVORN: Validation failed for file DATA.TXT (no-such-validating-program.exe could not be started)"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        WriteBytes(dir / "DATA.TXT", "alpha\r\nbeta\r\n");
        RunResult run = RunTalvorn(dir.Path, {"--validate", c.Command, "DATA.TXT", "R", "beta", "X"});
        EXPECT_EQ(run.ExitCode, c.Exit) << c.Command;
        EXPECT_EQ(run.Output, "") << c.Command;
        if (c.Exit == 0) {
            EXPECT_EQ(Contents(dir.Path), (std::map<std::string, std::string>{{"DATA.TXT", "alpha\r\nX\r\n"},
                                                                              {"DATA.001", "alpha\r\nbeta\r\n"}}));
        } else {
            EXPECT_EQ(ReadBytes(dir / "DATA.TXT"), "alpha\r\nbeta\r\n") << c.Command;
            EXPECT_EQ(LogMessages(dir.Path), (std::vector<std::string>{c.Logged})) << c.Command;
            // The two files are DATA.TXT and the log, so undoing the change leaves no backup and
            // no hold file.
            EXPECT_EQ(Contents(dir.Path).size(), 2u) << c.Command;
        }
    }
}
