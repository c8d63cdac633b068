// --edits LIST: several edits in one run, each on the result of those before, with
// one backup, one diff and one validation, or nothing changed at all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/e2e.h"

namespace {

using Files = std::map<std::string, std::string>;
using Messages = std::vector<std::string>;

// The end goes after the last line too, so {"a", "b"} with "\n" gives "a\nb\n". Contents whose
// last line has no end must be written as plain literals.
std::string Lines(std::initializer_list<std::string_view> lines, const char* end)
{
    std::string text;
    for (std::string_view line : lines)
        text.append(line).append(end);
    return text;
}

std::string CrLf(std::initializer_list<std::string_view> lines) { return Lines(lines, "\r\n"); }
std::string Lf(std::initializer_list<std::string_view> lines) { return Lines(lines, "\n"); }

const std::string Sshd =
    Lf({"# server", "Port 22", "PermitRootLogin yes", "PasswordAuthentication yes", "X11Forwarding", "UsePAM yes"});
// A ~ stands for a blank inside a word, since plain blanks separate the words of a list line. The
// order matters: the third edit turns yes into no just on the line that holds
// PasswordAuthentication, so UsePAM yes must survive. The last edit lands at the top of the file
// because of TOF, not because of its place in the list.
const std::string SshdList = "R Port~22 Port~2222\n"
                             "R PermitRootLogin~yes PermitRootLogin~no\n"
                             "C yes no PasswordAuthentication\n"
                             "D X11Forwarding\n"
                             "A UseDNS~no TOF\n";
const std::string SshdAfter =
    Lf({"UseDNS no", "# server", "Port 2222", "PermitRootLogin no", "PasswordAuthentication no", "UsePAM yes"});

// Two signs that a file was touched: a new file renamed over the old one has another inode, and a
// write in place moves the modification time. Either one alone would miss the other case.
struct Stamp {
    ino_t Inode = 0;
    timespec Modified{};
};

// lstat stamps the path itself, so a symbolic link is not followed. If the call fails, the test is
// marked failed but goes on with a stamp of zeros.
Stamp StampOf(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return {st.st_ino, st.st_mtim};
}

void ExpectSameStamp(const Stamp& a, const Stamp& b, const std::string& what)
{
    // timespec has no operator== of its own, so the seconds and nanoseconds are compared one by
    // one.
    EXPECT_EQ(a.Inode, b.Inode) << what;
    EXPECT_EQ(a.Modified.tv_sec, b.Modified.tv_sec) << what;
    EXPECT_EQ(a.Modified.tv_nsec, b.Modified.tv_nsec) << what;
}

// The file after the list's edits made one run each, the way a script did it before.
std::string OneRunEach(const std::string& before, const std::vector<std::vector<std::string>>& edits)
{
    // A directory of its own keeps the backups of these single runs away from the directory where
    // the caller counts files.
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", before);
    for (const auto& edit : edits) {
        // On the command line the file name comes before the function. In a list the line starts
        // with the function, because the file is named once for the whole run.
        std::vector<std::string> params{"DATA.TXT"};
        params.insert(params.end(), edit.begin(), edit.end());
        EXPECT_EQ(RunTalvorn(dir.Path, params).ExitCode, 0);
    }
    return ReadBytes(dir / "DATA.TXT");
}

// Joins the words of each edit with one blank: {"R", "beta", "BETA"} becomes "R beta BETA".
// Nothing is escaped here, so a blank within a word must already be given as ~, which OneRunEach
// passes on the command line unchanged. Both ways therefore start from the same words.
std::string ListOf(const std::vector<std::vector<std::string>>& edits)
{
    std::string list;
    for (const auto& edit : edits) {
        for (std::size_t i = 0; i < edit.size(); ++i)
            list += (i == 0 ? "" : " ") + edit[i];
        list += "\n";
    }
    return list;
}

std::string Numbered(int count, const std::string& end)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "line " + std::to_string(i) + " of a file in several pieces" + end;
    return text;
}

}  // namespace

TEST(EditList, FiveEditsMakeOneBackupAndOneDiffThatPatchApplies)
{
    ScratchDir dir;
    WriteBytes(dir / "sshd_config", Sshd);
    WriteBytes(dir / "edits.txt", SshdList);
    RunResult run = RunTalvorn(dir.Path, {"--diff", "--edits", "edits.txt", "sshd_config"});
    EXPECT_EQ(run.ExitCode, 0);
    // Comparing the whole directory proves that there is one backup, that it holds the text from
    // before the first edit, and that no log was written. The backup's name keeps the first eight
    // characters, sshd_config becoming sshd_con.001.
    EXPECT_EQ(DirContents(dir.Path),
              (Files{{"sshd_config", SshdAfter}, {"sshd_con.001", Sshd}, {"edits.txt", SshdList}}));
    // The 30 characters are the 16 of the first header line with its line end and 14 of the
    // second, which cuts off the final g. Both headers must name the target, not the backup or a
    // temporary file.
    EXPECT_EQ(run.Output.substr(0, 30), "--- sshd_config\n+++ sshd_confi");
    // The diff is applied to the original text, so it has to cover all five edits together and not
    // just the last step.
    EXPECT_EQ(Patched(Sshd, run.Output), SshdAfter) << run.Output;

    // The same four edits with a bad fifth line: nothing is written, not even the first four.
    ScratchDir bad;
    // Cuts the good list where its fifth line starts and puts a line with an unknown function
    // there, so the fault comes after four edits that would each change the file.
    const std::string badList = SshdList.substr(0, SshdList.rfind("A UseDNS")) + "Q UseDNS~no TOF\n";
    WriteBytes(bad / "sshd_config", Sshd);
    WriteBytes(bad / "edits.txt", badList);
    Stamp before = StampOf(bad / "sshd_config");
    run = RunTalvorn(bad.Path, {"--diff", "--edits", "edits.txt", "sshd_config"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Output, "");
    ExpectSameStamp(StampOf(bad / "sshd_config"), before, "the target");
    // The log is compared with itself, so this line just requires that it exists beside the two
    // unchanged files. Its text is checked next.
    EXPECT_EQ(DirContents(bad.Path),
              (Files{{"sshd_config", Sshd}, {"edits.txt", badList}, {"TALVORN.LOG", ReadBytes(bad / "TALVORN.LOG")}}));
    EXPECT_EQ(LogMessages(bad.Path), (Messages{"TALVORN: Input=>--diff --edits edits.txt sshd_config<=",
                                               "TALVORN: Edit list edits.txt line 5: Invalid function Q"}));
}

TEST(EditList, GivesWhatOneRunPerEditGives)
{
    // Lists of every function, where later edits work on what earlier ones wrote,
    // on files of one piece and of many (CR LF, LF, an end-of-file mark, a last
    // line without its end). The diff must turn the backup into the result.
    const std::string large = Numbered(60000, "\r\n");
    // No expected result is stored here: it comes from OneRunEach, so a case needs just the
    // contents and the edits.
    struct Case {
        std::string Before;
        std::vector<std::vector<std::string>> Edits;
    };
    // In the first case beta becomes BETA, then "b e t a", then "after" is added below it and
    // alpha goes, leaving "b e t a", "after", "gamma". The second and third edits find their line
    // only if they see what the edit before them wrote.
    const Case cases[] = {
        {CrLf({"alpha", "beta", "gamma"}),
         {{"R", "beta", "BETA"}, {"C", "BETA", "b~e~t~a"}, {"A", "after", "b~e~t~a"}, {"D", "alpha"}}},
        {CrLf({"alpha", "beta", "gamma"}),
         {{"A", "top", "TOF"}, {"A", "end"}, {"A", "before", "gamma", "B"}, {"DP", "ph"}, {"RP", "amm", "G"}}},
        {Lf({"k=1", "k=1", "k=1", "x"}), {{"R", "k=1", "k=2", "II", "2"}, {"C", "k", "K", "=2"}, {"D", "x"}}},
        // Later edits undo earlier ones: the file changes back to what it was.
        {Lf({"a", "b"}), {{"R", "a", "z"}, {"R", "z", "a"}}},
        {std::string("one\r\ntwo\r\n\x1A"
                     "after the mark"),
         {{"R", "two", "TWO"}, {"A", "three"}}},
        {"first\nlast without end", {{"A", "zero", "TOF"}, {"C", "without", "with"}}},
        // A line longer than the piece the file is read in, after a line that an edit
        // changes and before one that it adds to: the edits then make a pass each.
        {"a\r\n" + std::string(1536 << 10, 'x') + "\r\nb\n",
         {{"R", "a", "A"}, {"C", "xxx", "y"}, {"A", "after~b", "b"}, {"A", "top", "TOF"}}},
        {large,
         {{"R", "line~3~of~a~file~in~several~pieces", "THREE"},
          {"A", "new~top", "TOF"},
          {"D", "line~59999~of~a~file~in~several~pieces"},
          {"C", "line~30000~", "LINE~30000~"},
          {"A", "new~end"}}},
    };
    for (const Case& c : cases) {
        std::string expected = OneRunEach(c.Before, c.Edits);
        ScratchDir dir;
        WriteBytes(dir / "DATA.TXT", c.Before);
        WriteBytes(dir / "LIST", ListOf(c.Edits));
        RunResult run = RunTalvorn(dir.Path, {"--diff", "--edits", "LIST", "DATA.TXT"});
        EXPECT_EQ(run.ExitCode, 0) << ListOf(c.Edits);
        EXPECT_EQ(ReadBytes(dir / "DATA.TXT"), expected) << ListOf(c.Edits);
        // This holds as well for the case whose edits cancel out: a becomes z and then a again,
        // yet a backup is still made.
        EXPECT_EQ(ReadBytes(dir / "DATA.001"), c.Before) << ListOf(c.Edits);
        // The three are DATA.TXT, DATA.001 and LIST. A backup per edit or a leftover temporary
        // file would raise the count.
        EXPECT_EQ(DirContents(dir.Path).size(), 3u) << "one backup and nothing else: " << ListOf(c.Edits);
        // When the edits cancel out there is no difference to show, so the output must be empty,
        // without even the two header lines.
        if (expected == c.Before) {
            EXPECT_EQ(run.Output, "") << ListOf(c.Edits);
        } else {
            // The message shows just the first 2000 characters, because a diff that holds the line
            // of 1536 KB would flood the test report.
            EXPECT_EQ(Patched(c.Before, run.Output), expected) << ListOf(c.Edits) << run.Output.substr(0, 2000);
        }
    }
}

TEST(EditList, LinesAreReadAsTheCommandLineWritesThem)
{
    // CR LF or LF, a byte-order mark, comments and empty lines, blanks and tabs
    // between words, the escapes of the command line, and a control-Z at the end.
    const std::string before = CrLf({"a=1", "b<2>", "c"});
    const std::string after = CrLf({"a = 100%", "b>2<", "the end"});
    const std::string lists[] = {
        "R a=1 a~=~100$P\nC b<2> b>2<\nR c the~end\n",
        "R a=1 a~=~100$p\r\nC b$l2$g b$G2$L\r\nR c the~end\r\n",
        "\xEF\xBB\xBF# set a\r\n\r\nR a=1 a~=~100$P\r\n   # and b\r\n\t \r\nC\tb$I2$O   b$O2$I\r\nr c the~end",
        // A control-Z ends the list, right after a word or on a line of its own.
        "R a=1 a~=~100$P\r\nC b<2> b>2<\r\nR c the~end\x1A",
        "R a=1 a~=~100$P\r\nC b<2> b>2<\r\nR c the~end\r\n\x1A\x1A",
        "R a=1 a~=~100$P\nC b<2> b>2<\nR c the~end\n\x1A"
        "D a~=~100%\nQ x\n",
    };
    for (const std::string& list : lists) {
        ScratchDir dir;
        WriteBytes(dir / "DATA.TXT", before);
        WriteBytes(dir / "LIST", list);
        EXPECT_EQ(RunTalvorn(dir.Path, {"--edits", "LIST", "DATA.TXT"}).ExitCode, 0) << list;
        // Comparing the whole directory also shows that the list stays as it was and that no log
        // appears.
        EXPECT_EQ(DirContents(dir.Path), (Files{{"DATA.TXT", after}, {"DATA.001", before}, {"LIST", list}})) << list;
    }
}

TEST(EditList, ARefusedListChangesNothing)
{
    // Empty Params stand for the usual command line, --edits LIST DATA.TXT.
    struct Case {
        std::string List;  // "" for a list that does not exist
        std::vector<std::string> Params;
        Messages Log;
    };
    const std::string echo = "TALVORN: Input=>--edits LIST DATA.TXT<=";
    const Case cases[] = {
        {"Q x y\nR a b\n", {}, {echo, "TALVORN: Edit list LIST line 1: Invalid function Q"}},
        {"R a b\n# note\nZZ x\nR c d\n", {}, {echo, "TALVORN: Edit list LIST line 3: Invalid function ZZ"}},
        {"R a b\nR c d\nR e f\nR g h\nQ x y\n", {}, {echo, "TALVORN: Edit list LIST line 5: Invalid function Q"}},
        {"R a b\nfp a\n", {}, {echo, "TALVORN: Edit list LIST line 2: F cannot be part of a list"}},
        {"R a b\nD\n", {}, {echo, "TALVORN: Edit list LIST line 2: Too few parameters, minimum of 3 required"}},
        {"R a b c d e\n", {}, {echo, "TALVORN: Edit list LIST line 1: Too many parameters, maximum of 6 allowed"}},
        {"", {}, {"TALVORN: Edit list LIST not found"}},
        {"# nothing\n\n  \r\n", {}, {"TALVORN: Edit list LIST holds no edit"}},
        {"\xEF\xBB\xBF", {}, {"TALVORN: Edit list LIST holds no edit"}},
        {"R a b\n",
         {"--edits", "LIST", "DATA.TXT", "R"},
         {"TALVORN: Input=>--edits LIST DATA.TXT R<=",
          "TALVORN: Too many parameters, nothing may follow the file name after --edits"}},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        // The lines a, c, e and g are those that the valid edits in the lists replace, so an edit
        // applied before the refusal would show in the stamp.
        WriteBytes(dir / "DATA.TXT", Lf({"a", "c", "e", "g"}));
        if (!c.List.empty())
            WriteBytes(dir / "LIST", c.List);
        Stamp before = StampOf(dir / "DATA.TXT");
        std::vector<std::string> params =
            c.Params.empty() ? std::vector<std::string>{"--edits", "LIST", "DATA.TXT"} : c.Params;
        EXPECT_EQ(RunTalvorn(dir.Path, params).ExitCode, 1) << c.List;
        EXPECT_EQ(LogMessages(dir.Path), c.Log) << c.List;
        ExpectSameStamp(StampOf(dir / "DATA.TXT"), before, c.List);
        // The log is always one of the files: with DATA.TXT it makes 2, and LIST, where it was
        // written, makes 3.
        EXPECT_EQ(DirContents(dir.Path).size(), c.List.empty() ? 2u : 3u) << "no backup, no other file: " << c.List;
    }
    // A directory is no list.
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", "a\n");
    fs::create_directory(dir / "LIST");
    EXPECT_EQ(RunTalvorn(dir.Path, {"--edits", "LIST", "DATA.TXT"}).ExitCode, 1);
    // A directory gets the same message as a list that does not exist.
    EXPECT_EQ(LogMessages(dir.Path), (Messages{"TALVORN: Edit list LIST not found"}));
}

TEST(EditList, AListThatChangesNothingWritesNothing)
{
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", Lf({"a", "b"}));
    // Three edits look for text that the file does not hold. The fourth would add a line "a" at
    // the top, but the file already has one, so nothing is added.
    WriteBytes(dir / "LIST", "R none x\nD none\nA a TOF\nC none x\n");
    Stamp before = StampOf(dir / "DATA.TXT");
    RunResult run = RunTalvorn(dir.Path, {"--diff", "--keep", "1", "--edits", "LIST", "DATA.TXT"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(DirContents(dir.Path).size(), 2u) << "no backup, no log, no temporary file";
    ExpectSameStamp(StampOf(dir / "DATA.TXT"), before, "the target");
}

TEST(EditList, CheckShowsTheWholeDiffAndLeavesNoTrace)
{
    ScratchDir dir;
    // TMPDIR points the run at this empty directory, so files left outside the target's directory
    // are noticed too.
    ScratchDir temp;
    WriteBytes(dir / "sshd_config", Sshd);
    WriteBytes(dir / "edits.txt", SshdList);
    Stamp before = StampOf(dir / "sshd_config");
    RunResult run = RunWrapped(dir.Path, {"env", "TMPDIR=" + temp.Path.string()},
                               {"--check", "--diff", "--edits", "edits.txt", "sshd_config"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(Patched(Sshd, run.Output), SshdAfter) << run.Output;
    EXPECT_EQ(DirContents(dir.Path), (Files{{"sshd_config", Sshd}, {"edits.txt", SshdList}}));
    ExpectSameStamp(StampOf(dir / "sshd_config"), before, "the target");
    EXPECT_TRUE(fs::is_empty(temp.Path)) << "the edits' new contents were left in the temporary directory";
}

TEST(EditList, TheCommandOfValidateSeesOnlyTheFinalContents)
{
    // The verdict is the exit code of the validation script: 0 accepts the new contents, 1 refuses
    // them.
    for (int verdict : {0, 1}) {
        ScratchDir dir;
        // The script and its record live apart from the target, so they do not turn up when the
        // target's directory is compared.
        ScratchDir place;
        fs::path script = place / "validator.sh";
        // The script appends the file it is given and a line "---" to seen, next to itself.
        // Because it appends, a second validation would show as a second block instead of
        // replacing the first.
        WriteBytes(script,
                   "#!/bin/sh\ncat \"$1\" >> \"$(dirname \"$0\")/seen\"\necho --- >> \"$(dirname \"$0\")/seen\"\n"
                   "exit " +
                       std::to_string(verdict) + "\n");
        // The script is started by its path, so it needs the execute permission.
        fs::permissions(script, fs::perms::owner_all);
        WriteBytes(dir / "sshd_config", Sshd);
        WriteBytes(dir / "edits.txt", SshdList);
        Stamp before = StampOf(dir / "sshd_config");
        RunResult run = RunTalvorn(
            dir.Path, {"--diff", "--validate", script.string() + " %s", "--edits", "edits.txt", "sshd_config"});
        EXPECT_EQ(ReadBytes(place / "seen"), SshdAfter + "---\n") << "one validation, of the final contents";
        if (verdict == 0) {
            EXPECT_EQ(run.ExitCode, 0);
            EXPECT_EQ(ReadBytes(dir / "sshd_config"), SshdAfter);
            EXPECT_EQ(ReadBytes(dir / "sshd_con.001"), Sshd);
        } else {
            EXPECT_EQ(run.ExitCode, 1);
            EXPECT_EQ(run.Output, "") << "no diff of a change that was not made";
            ExpectSameStamp(StampOf(dir / "sshd_config"), before, "the target");
            Files now = DirContents(dir.Path);
            // The log's text is not the matter here, so it is taken out before the comparison.
            // erase does nothing if the name is absent, so this does not prove that a log was
            // written.
            now.erase("TALVORN.LOG");
            EXPECT_EQ(now, (Files{{"sshd_config", Sshd}, {"edits.txt", SshdList}}));
        }
    }
}

TEST(EditList, IsReadFromTheStandardInputForADash)
{
    ScratchDir dir;
    WriteBytes(dir / "sshd_config", Sshd);
    WriteBytes(dir / "piped", SshdList);
    // The program's path follows the wrapper's words and becomes $0, and its parameters become
    // "$@". The shell opens piped as standard input, and exec puts the program in its place, so
    // the exit code is the program's own.
    RunResult run = RunWrapped(dir.Path, {"sh", "-c", "exec \"$0\" \"$@\" < piped"}, {"--edits", "-", "sshd_config"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(DirContents(dir.Path), (Files{{"sshd_config", SshdAfter}, {"sshd_con.001", Sshd}, {"piped", SshdList}}));
    // A refused line names the list as given.
    WriteBytes(dir / "piped", "R a b\nF x\n");
    EXPECT_EQ(
        RunWrapped(dir.Path, {"sh", "-c", "exec \"$0\" \"$@\" < piped"}, {"--edits", "-", "sshd_config"}).ExitCode, 1);
    // The echo of the input comes before the reason in the log, so the last message is the one to
    // compare. The dash stands where a list's file name would.
    EXPECT_EQ(LogMessages(dir.Path).back(), "TALVORN: Edit list - line 2: F cannot be part of a list");
}
