// The hold file, the numbered backups and what a run leaves behind around the target.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "support/e2e.h"
#include "support/entry_state.h"

namespace {

using Files = std::map<std::string, std::string>;
using Messages = std::vector<std::string>;

// Sample and Changed differ in the middle line alone. The tests compare whole files with them, so
// a lost CR LF, a reordered line or an extra line end shows up just as a wrong word does.
const std::string Sample = "alpha\r\nbeta\r\ngamma\r\n";
const std::string Changed = "alpha\r\nX\r\ngamma\r\n";

// A change: the line beta becomes X.
RunResult Change(const fs::path& dir, const std::string& target)
{
    // Turns Sample into Changed. A second call on the same file would find no line beta and change
    // nothing, so a test that needs a further edit uses another one, such as R X Y or an append.
    return RunTalvorn(dir, {target, "R", "beta", "X"});
}

// A run that matches nothing and so changes nothing.
RunResult NoChange(const fs::path& dir, const std::string& target)
{
    return RunTalvorn(dir, {target, "R", "no such line", "X"});
}

std::string HeldMessage(const std::string& hold, const std::string& target)
{
    return "TALVORN: Hold file " + hold + " already exists, " + target + " not changed";
}

// Every entry directly in dir that is not a regular file, with what it is.
std::map<std::string, std::string> OtherEntries(const fs::path& dir)
{
    // Complements DirContents, whose expected maps in these tests leave out links and directories.
    // The map is sorted by name, so two snapshots compare equal whatever order the directory
    // iterator gives.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        // Links are asked for first because is_regular_file and is_directory follow them: a link
        // to a regular file would pass as regular and drop out of the map, and a dangling one
        // would be listed as special.
        if (entry.is_symlink())
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (!entry.is_regular_file())
            entries[name] = entry.is_directory() ? "directory" : "special";
    }
    return entries;
}

}  // namespace

TEST(Backups, TakeTheFirstFreeNumberBesideTheTarget)
{
    struct Case {
        const char* Name;
        std::string Target;
        Files Present;  // besides the target
        const char* Backup;
    };
    // The backup's name is at most eight characters of what stands before the first dot, then the
    // lowest free number: averylongname.txt gives averylon.001, and DATA.TXT.OLD gives DATA.001.
    // Only exact names block a number, so DATA.01 and data.001 leave DATA.001 free.
    const Case cases[] = {
        {"first backup", "DATA.TXT", {}, "DATA.001"},
        {"after 001 and 002", "DATA.TXT", {{"DATA.001", "one"}, {"DATA.002", "two"}}, "DATA.003"},
        {"gap filled first", "DATA.TXT", {{"DATA.002", "two"}}, "DATA.001"},
        {"gap between", "DATA.TXT", {{"DATA.001", "one"}, {"DATA.003", "three"}}, "DATA.002"},
        {"other names do not count", "DATA.TXT", {{"DATA.01", "x"}, {"DATAX.001", "x"}, {"data.001", "x"}}, "DATA.001"},
        {"no extension", "DATA", {}, "DATA.001"},
        {"long name part", "averylongname.txt", {}, "averylon.001"},
        {"long name part, 001 taken", "averylongname.txt", {{"averylon.001", "one"}}, "averylon.002"},
        {"dot in the name", "DATA.TXT.OLD", {}, "DATA.001"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        for (const auto& [name, bytes] : c.Present)
            WriteBytes(dir / name, bytes);
        WriteOldFile(dir / c.Target, Sample);
        // Taken before the run, because afterwards the target's name belongs to the new contents
        // and the old state has to be found under the backup's name.
        EntryState before = StateOf(dir / c.Target);
        RunResult run = Change(dir.Path, c.Target);
        EXPECT_EQ(run.ExitCode, 0) << c.Name;
        EXPECT_EQ(run.Output, "") << c.Name;
        // The expected directory is the neighbours as they were plus the target and one backup.
        // Comparing the whole map also proves that no hold file, log or temporary file is left and
        // that earlier backups keep their bytes.
        Files expected = c.Present;
        expected[c.Target] = Changed;
        expected[c.Backup] = Sample;
        EXPECT_EQ(DirContents(dir.Path), expected) << c.Name;
        // The backup is the file from before the run itself, with its time.
        EXPECT_EQ(StateOf(dir / c.Backup), before) << c.Name;
    }
}

// The number belongs to the name part, not to the target: DATA.TXT takes 001, DATA.DOC takes 002
// and the second edit of DATA.TXT takes 003.
TEST(Backups, TargetsThatShareTheNamePartShareOneSequence)
{
    ScratchDir dir;
    fs::create_directory(dir / "sub");
    WriteBytes(dir / "sub" / "DATA.TXT", Sample);
    // Twice the contents, so that the backups of the two targets can be told apart: DATA.002 must
    // have six lines where DATA.001 has three. Both beta lines are replaced, which gives Changed
    // twice.
    WriteBytes(dir / "sub" / "DATA.DOC", Sample + Sample);
    EXPECT_EQ(Change(dir.Path, "sub/DATA.TXT").ExitCode, 0);
    EXPECT_EQ(Change(dir.Path, "sub/DATA.DOC").ExitCode, 0);
    EXPECT_EQ(RunTalvorn(dir.Path, {"sub/DATA.TXT", "R", "X", "Y"}).ExitCode, 0);
    EXPECT_EQ(DirContents(dir / "sub"), (Files{{"DATA.TXT", "alpha\r\nY\r\ngamma\r\n"},
                                               {"DATA.DOC", Changed + Changed},
                                               {"DATA.001", Sample},
                                               {"DATA.002", Sample + Sample},
                                               {"DATA.003", Changed}}));
    // The runs start in the upper directory but work on files in sub, so a backup or log placed by
    // the working directory instead of the target's would turn up here.
    EXPECT_EQ(DirContents(dir.Path), Files{});
}

TEST(Backups, ANameThatIsTakenIsSkippedAndNeverReplaced)
{
    struct Case {
        const char* Name;
        // A plain function pointer is enough, since the lambdas in the table capture nothing. Each
        // one puts something different at DATA.001, and the run must then go on to DATA.002.
        void (*Make)(const fs::path& dir);
    };
    const Case cases[] = {
        {"unreadable file",
         [](const fs::path& dir) {
             WriteBytes(dir / "DATA.001", "keep me");
             fs::permissions(dir / "DATA.001", fs::perms::none);
         }},
        {"dangling link", [](const fs::path& dir) { fs::create_symlink("gone", dir / "DATA.001"); }},
        {"link to the target", [](const fs::path& dir) { fs::create_symlink("DATA.TXT", dir / "DATA.001"); }},
        {"directory", [](const fs::path& dir) { fs::create_directory(dir / "DATA.001"); }},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        WriteBytes(dir / "DATA.TXT", Sample);
        c.Make(dir.Path);
        // Both snapshots come after Make and before the run. StateOf covers the entry itself,
        // while OtherEntries also shows where a link points, so a link that was replaced or
        // redirected is noticed.
        EntryState taken = StateOf(dir / "DATA.001");
        auto others = OtherEntries(dir.Path);
        EXPECT_EQ(Change(dir.Path, "DATA.TXT").ExitCode, 0) << c.Name;
        EXPECT_EQ(StateOf(dir / "DATA.001"), taken) << c.Name;
        EXPECT_EQ(OtherEntries(dir.Path), others) << c.Name;
        Files expected{{"DATA.TXT", Changed}, {"DATA.002", Sample}};
        // symlink_status does not follow links, so this holds for the unreadable file alone. With
        // fs::status the link to DATA.TXT would count as a regular file and the test would wrongly
        // expect "keep me" under its name.
        if (fs::is_regular_file(fs::symlink_status(dir / "DATA.001"))) {
            expected["DATA.001"] = "keep me";
            // This has to come after the state comparison above, because it changes the mode that
            // the comparison checks, and before DirContents, which reads the file.
            fs::permissions(dir / "DATA.001", fs::perms::owner_read);  // so that the test can read it
        }
        EXPECT_EQ(DirContents(dir.Path), expected) << c.Name;
    }
}

TEST(SafeRewrite, ARunThatChangesNothingLeavesTheFileAsItWas)
{
    // Most of these contents would not survive a rewrite: lone CRs would become CR LF, a missing
    // last line end would be added, bytes after the SUB would be dropped and the empty file would
    // become one line end. Equal bytes therefore show that the file was not written anew.
    const std::pair<const char*, std::string> cases[] = {
        {"CR LF lines", Sample},
        {"LF lines", "alpha\nbeta\n"},
        {"lone CR lines", "alpha\rbeta\r"},
        {"no final line end", "alpha\r\nbeta"},
        {"end-of-file mark and bytes after it", "alpha\r\n\x1A" "garbage\r\n"},
        {"empty file", ""},
        {"NUL bytes", std::string("a\0b\r\n", 5)},
    };
    for (const auto& [name, bytes] : cases) {
        ScratchDir dir;
        fs::create_directory(dir / "sub");
        WriteOldFile(dir / "sub" / "DATA.TXT", bytes);
        EntryState before = StateOf(dir / "sub" / "DATA.TXT");
        RunResult run = NoChange(dir.Path, "sub/DATA.TXT");
        EXPECT_EQ(run.ExitCode, 0) << name;
        EXPECT_EQ(run.Output, "") << name;
        EXPECT_EQ(DirContents(dir / "sub"), (Files{{"DATA.TXT", bytes}})) << name;
        EXPECT_EQ(StateOf(dir / "sub" / "DATA.TXT"), before) << name;
        EXPECT_EQ(DirContents(dir.Path), Files{}) << name;
        EXPECT_TRUE(OtherEntries(dir / "sub").empty()) << name;
    }
}

TEST(SafeRewrite, FindLeavesNoTrace)
{
    ScratchDir dir;
    fs::create_directory(dir / "sub");
    WriteOldFile(dir / "sub" / "DATA.TXT", Sample);
    WriteOldFile(dir / "sub" / "DATA.001", "old");
    EntryState before = StateOf(dir / "sub" / "DATA.TXT");
    // Creating or removing an entry changes the times of its directory, so this state reveals even
    // a temporary file that is gone by the end. It must be taken after both files are in place.
    EntryState dirBefore = StateOf(dir / "sub");
    // A find reports its result through the exit code: 1 where one line matches and 0 where none
    // does, so the 1 here is no failure.
    EXPECT_EQ(RunTalvorn(dir.Path, {"sub/DATA.TXT", "F", "beta"}).ExitCode, 1);
    EXPECT_EQ(RunTalvorn(dir.Path, {"sub/DATA.TXT", "F", "nothing"}).ExitCode, 0);
    EXPECT_EQ(DirContents(dir / "sub"), (Files{{"DATA.TXT", Sample}, {"DATA.001", "old"}}));
    EXPECT_EQ(StateOf(dir / "sub" / "DATA.TXT"), before);
    // Not even a file made and removed again: the directory itself is untouched.
    EXPECT_EQ(StateOf(dir / "sub"), dirBefore);
    // A hold file does not stop a find.
    WriteBytes(dir / "sub" / "DATA.GET", "held");
    EXPECT_EQ(RunTalvorn(dir.Path, {"sub/DATA.TXT", "F", "a"}).ExitCode, 2);
    EXPECT_EQ(DirContents(dir / "sub"), (Files{{"DATA.TXT", Sample}, {"DATA.001", "old"}, {"DATA.GET", "held"}}));
}

TEST(HoldFile, AnythingAtTheHoldNameStopsTheRunUntouched)
{
    struct Case {
        const char* Name;
        std::string Target;
        std::string Hold;
        int Kind;  // 0 file, 1 unreadable file, 2 dangling link, 3 directory
    };
    // The hold name is formed like a backup's name, with GET in place of the number, and lies in
    // the target's directory. The target's own extension plays no part: DATA.TXT, DATA.DOC and
    // DATA all have DATA.GET.
    const Case cases[] = {
        {"left-over hold file", "DATA.TXT", "DATA.GET", 0},
        {"unreadable hold file", "DATA.TXT", "DATA.GET", 1},
        {"dangling link", "DATA.TXT", "DATA.GET", 2},
        {"directory", "DATA.TXT", "DATA.GET", 3},
        {"hold file of another extension", "DATA.DOC", "DATA.GET", 0},
        {"no extension", "DATA", "DATA.GET", 0},
        {"long name part", "averylongname.txt", "averylon.GET", 0},
        {"in a subdirectory", "sub/DATA.TXT", "sub/DATA.GET", 0},
        {"link in a subdirectory", "sub/DATA.TXT", "sub/DATA.GET", 2},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        fs::create_directory(dir / "sub");
        WriteOldFile(dir / c.Target, Sample);
        WriteOldFile(dir / "DATA.001", "one");
        switch (c.Kind) {
        case 0: WriteOldFile(dir / c.Hold, "earlier contents\r\n"); break;
        case 1:
            WriteOldFile(dir / c.Hold, "earlier contents\r\n");
            fs::permissions(dir / c.Hold, fs::perms::none);
            break;
        case 2: fs::create_symlink("nowhere", dir / c.Hold); break;
        default: fs::create_directory(dir / c.Hold); break;
        }
        EntryState target = StateOf(dir / c.Target);
        EntryState hold = StateOf(dir / c.Hold);
        // The log is expected beside the target: the scratch directory itself for DATA.TXT, its
        // sub directory for sub/DATA.TXT. The snapshots below are of that directory, before the
        // run adds the log.
        fs::path logDir = fs::path(dir.Path / c.Target).parent_path();
        std::map<std::string, std::string> others = OtherEntries(logDir);
        Files files = DirContents(logDir);

        RunResult run = Change(dir.Path, c.Target);
        EXPECT_EQ(run.ExitCode, 1) << c.Name;
        EXPECT_EQ(run.Output, "") << c.Name;
        EXPECT_EQ(LogMessages(logDir), (Messages{HeldMessage(c.Hold, c.Target)})) << c.Name;
        // The log's messages are checked just above, so here its bytes are taken as found. What
        // remains to be proved is that the log is the one file added and that DATA.001 gained no
        // successor.
        files["TALVORN.LOG"] = ReadBytes(logDir / "TALVORN.LOG");
        EXPECT_EQ(DirContents(logDir), files) << c.Name;
        EXPECT_EQ(OtherEntries(logDir), others) << c.Name;
        EXPECT_EQ(StateOf(dir / c.Target), target) << c.Name;
        EXPECT_EQ(StateOf(dir / c.Hold), hold) << c.Name;
    }
}

// The hold file has to be looked for before the target. The other way round, the run would report
// DATA.TXT as not found and say nothing of DATA.GET, which may be where the contents are.
TEST(HoldFile, AMissingTargetWithItsHoldFileIsReportedAsHeld)
{
    ScratchDir dir;
    WriteBytes(dir / "DATA.GET", Sample);
    RunResult run = Change(dir.Path, "DATA.TXT");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(LogMessages(dir.Path), (Messages{HeldMessage("DATA.GET", "DATA.TXT")}));
    EXPECT_EQ(DirContents(dir.Path), (Files{{"DATA.GET", Sample}, {"TALVORN.LOG", ReadBytes(dir / "TALVORN.LOG")}}));
}

TEST(HoldFile, ATargetThatIsItsOwnHoldFileIsRefused)
{
    struct Case {
        const char* Target;
        const char* Hold;
    };
    // The hold name comes from the file a link leads to, not from the link: LINK.TXT gives
    // DATA.GET, not LINK.GET. The target then occupies its own hold name, and the run must refuse
    // rather than move the file onto itself.
    const Case cases[] = {
        {"DATA.GET", "DATA.GET"},
        {"LINK.TXT", "DATA.GET"},  // a link to DATA.GET
        {"sub/DATA.GET", "sub/DATA.GET"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        fs::create_directory(dir / "sub");
        WriteOldFile(dir / "DATA.GET", Sample);
        WriteOldFile(dir / "sub" / "DATA.GET", Sample);
        fs::create_symlink("DATA.GET", dir / "LINK.TXT");
        EntryState before = StateOf(dir / c.Hold);
        RunResult run = Change(dir.Path, c.Target);
        EXPECT_EQ(run.ExitCode, 1) << c.Target;
        fs::path logDir = fs::path(dir.Path / c.Target).parent_path();
        EXPECT_EQ(LogMessages(logDir), (Messages{HeldMessage(c.Hold, c.Target)})) << c.Target;
        EXPECT_EQ(StateOf(dir / c.Hold), before) << c.Target;
        // Both directories are searched for a backup, since the targets lie in either one and a
        // refused run may not have got as far as numbering.
        EXPECT_EQ(DirContents(dir / "sub").count("DATA.001"), 0u) << c.Target;
        EXPECT_EQ(DirContents(dir.Path).count("DATA.001"), 0u) << c.Target;
        EXPECT_EQ(fs::read_symlink(dir / "LINK.TXT"), "DATA.GET") << c.Target;
    }
    // Names that only look alike are other files.
    ScratchDir dir;
    // Names are compared with case: the hold file of data.get is data.GET, which does not exist
    // here, so the edit goes through and the backup keeps the lower-case name part.
    WriteBytes(dir / "data.get", Sample);
    EXPECT_EQ(Change(dir.Path, "data.get").ExitCode, 0);
    EXPECT_EQ(DirContents(dir.Path), (Files{{"data.get", Changed}, {"data.001", Sample}}));
}

TEST(SafeRewrite, KeepsTheRightsOfTheTarget)
{
    // Octal modes. 0666 would lose bits to a usual umask if it were given only at creation, 0444
    // and 0400 have no write permission at all, and the last three carry the set-group-ID,
    // set-user-ID and sticky bits.
    const unsigned modes[] = {0640, 0600, 0666, 0755, 0444, 0400, 0604, 02640, 04755, 01644};
    for (unsigned mode : modes) {
        ScratchDir dir;
        WriteBytes(dir / "DATA.TXT", Sample);
        // The mode is set after the contents are written, because an ordinary user could not open
        // a 0444 or 0400 file for writing.
        fs::permissions(dir / "DATA.TXT", static_cast<fs::perms>(mode));
        EntryState before = StateOf(dir / "DATA.TXT");
        EXPECT_EQ(NoChange(dir.Path, "DATA.TXT").ExitCode, 0) << std::oct << mode;
        EXPECT_EQ(StateOf(dir / "DATA.TXT"), before) << std::oct << mode;
        EXPECT_EQ(Change(dir.Path, "DATA.TXT").ExitCode, 0) << std::oct << mode;
        EXPECT_EQ(DirContents(dir.Path), (Files{{"DATA.TXT", Changed}, {"DATA.001", Sample}})) << std::oct << mode;
        EXPECT_EQ(ModeOf(dir / "DATA.TXT"), mode) << std::oct << mode;
        EXPECT_EQ(ModeOf(dir / "DATA.001"), mode) << std::oct << mode;
        // Appending writes the file anew as well.
        EXPECT_EQ(RunTalvorn(dir.Path, {"DATA.TXT", "A", "new"}).ExitCode, 0) << std::oct << mode;
        EXPECT_EQ(ReadBytes(dir / "DATA.TXT"), Changed + "new\r\n") << std::oct << mode;
        EXPECT_EQ(ModeOf(dir / "DATA.TXT"), mode) << std::oct << mode;
        // The change above took DATA.001, so the append keeps its predecessor as DATA.002. That
        // file is itself a product of a rewrite, so its mode shows that the rights pass through
        // two runs in a row.
        EXPECT_EQ(ModeOf(dir / "DATA.002"), mode) << std::oct << mode;
    }
}

TEST(SafeRewrite, KeepsTheOwnerOfTheTarget)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only a privileged run can give a file to another owner";
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", Sample);
    // The ids need no entry in the user database, as chown takes plain numbers. Without this step
    // the owner checks below would mean nothing, hence ASSERT.
    ASSERT_EQ(chown((dir / "DATA.TXT").c_str(), 4321, 8765), 0);
    EXPECT_EQ(Change(dir.Path, "DATA.TXT").ExitCode, 0);
    struct stat st {};
    ASSERT_EQ(stat((dir / "DATA.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
    ASSERT_EQ(stat((dir / "DATA.001").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
}

TEST(SafeRewrite, EditsTheFileThatALinkPointsTo)
{
    struct Case {
        const char* Name;
        const char* Link;
        std::string Points;  // what the link holds; "ABS" for the absolute path of data/DATA.TXT
    };
    // A relative link is resolved from the directory that holds it, not from where the run starts.
    // In the chain, LINK.TXT leads to sub/NEXT.TXT, whose ../data/DATA.TXT counts from sub and
    // ends at data/DATA.TXT.
    const Case cases[] = {
        {"relative link", "LINK.TXT", "data/DATA.TXT"},
        {"link in another directory", "sub/LINK.TXT", "../data/DATA.TXT"},
        {"absolute link", "LINK.TXT", "ABS"},
        {"chain of links", "LINK.TXT", "sub/NEXT.TXT"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        fs::create_directory(dir / "data");
        fs::create_directory(dir / "sub");
        WriteOldFile(dir / "data" / "DATA.TXT", Sample);
        fs::create_symlink("../data/DATA.TXT", dir / "sub" / "NEXT.TXT");
        // The absolute path is known only once the scratch directory exists, so the table holds a
        // marker that is replaced here.
        std::string points = c.Points == "ABS" ? (dir / "data" / "DATA.TXT").string() : c.Points;
        fs::create_symlink(points, dir / c.Link);
        fs::path linkDir = fs::path(dir.Path / c.Link).parent_path();
        EntryState linkState = StateOf(dir / c.Link);
        EntryState target = StateOf(dir / "data" / "DATA.TXT");

        EXPECT_EQ(NoChange(dir.Path, c.Link).ExitCode, 0) << c.Name;
        EXPECT_EQ(StateOf(dir / "data" / "DATA.TXT"), target) << c.Name;
        EXPECT_EQ(DirContents(dir / "data"), (Files{{"DATA.TXT", Sample}})) << c.Name;

        EXPECT_EQ(Change(dir.Path, c.Link).ExitCode, 0) << c.Name;
        EXPECT_EQ(DirContents(dir / "data"), (Files{{"DATA.TXT", Changed}, {"DATA.001", Sample}})) << c.Name;
        EXPECT_EQ(StateOf(dir / "data" / "DATA.001"), target) << c.Name;
        EXPECT_EQ(StateOf(dir / c.Link), linkState) << c.Name;
        EXPECT_EQ(fs::read_symlink(dir / c.Link), points) << c.Name;
        // The backup belongs beside the real file. No regular file may appear beside the link or
        // in the directory the run started from.
        EXPECT_EQ(DirContents(dir.Path), Files{}) << c.Name;
        EXPECT_EQ(DirContents(dir / "sub"), Files{}) << c.Name;

        // Messages go to the log beside the link and name the link as typed.
        WriteBytes(dir / "data" / "DATA.GET", "held");
        EXPECT_EQ(Change(dir.Path, c.Link).ExitCode, 1) << c.Name;
        Messages logged = LogMessages(linkDir);
        ASSERT_EQ(logged.size(), 1u) << c.Name;
        // Only the two ends of the message are compared, because the directory part of the hold
        // path may be spelled differently for relative, absolute and chained links.
        EXPECT_TRUE(logged[0].starts_with("TALVORN: Hold file ")) << logged[0];
        EXPECT_TRUE(logged[0].ends_with("data/DATA.GET already exists, " + std::string(c.Link) + " not changed"))
            << logged[0];
        EXPECT_FALSE(fs::exists(dir / "data" / "TALVORN.LOG")) << c.Name;
        EXPECT_EQ(ReadBytes(dir / "data" / "DATA.TXT"), Changed) << c.Name;
    }
}

TEST(SafeRewrite, RefusesTargetsThatAreNoRegularFiles)
{
    struct Case {
        const char* Name;
        const char* Target;
    };
    const Case cases[] = {
        {"directory", "sub"},
        {"directory with a slash", "sub/"},
        {"FIFO", "FIFO"},
        {"character device", "DEVICE"},
        {"link to a FIFO", "FIFOLINK"},
        {"link to a directory", "DIRLINK"},
    };
    // The same refusal is expected for all four words, so the kind of the target must be checked
    // before the function matters.
    const std::vector<std::string> functions = {"R", "F", "A", "x"};
    bool devicesMade = true;
    for (const Case& c : cases) {
        for (const std::string& function : functions) {
            ScratchDir dir;
            fs::create_directory(dir / "sub");
            ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0644), 0);
            fs::create_symlink("FIFO", dir / "FIFOLINK");
            fs::create_symlink("sub", dir / "DIRLINK");
            // Making a device node normally needs privileges. A failure drops this case alone and
            // is remembered, so that the other kinds are still tested and the skip is reported at
            // the end.
            if (std::string(c.Target) == "DEVICE" &&
                mknod((dir / "DEVICE").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                devicesMade = false;
                continue;
            }
            // The trailing slash decides where the log goes: the parent path of "sub/" is sub
            // itself, while "sub" has the scratch directory as its parent.
            std::string logDir = std::string(c.Target) == "sub/" ? "sub" : "";
            auto others = OtherEntries(dir.Path);
            // Opening a FIFO for reading blocks until a writer comes. The timeout turns such a
            // hang into an exit code other than 1, so the test fails instead of standing still.
            RunResult run = RunWrapped(dir.Path, {"timeout", "20"}, {c.Target, function, "a"});
            EXPECT_EQ(run.ExitCode, 1) << c.Name << " " << function;
            EXPECT_EQ(LogMessages(dir.Path / logDir),
                      (Messages{"TALVORN: Filename " + std::string(c.Target) + " is not a regular file"}))
                << c.Name << " " << function;
            Files logged = DirContents(dir.Path / logDir);
            logged.erase("TALVORN.LOG");
            EXPECT_EQ(logged, Files{}) << c.Name << " " << function;
            EXPECT_EQ(OtherEntries(dir.Path), others) << c.Name << " " << function;
        }
    }
    if (!devicesMade)
        GTEST_SKIP() << "device nodes cannot be made here; the device case was not run";
}

TEST(SafeRewrite, UsesTheWholeOfALongDirectoryPath)
{
    ScratchDir dir;
    // Three parts of 50 characters and two slashes make 152, and "/DATA.TXT" brings the target to
    // 161, well over the 127 asserted below.
    const std::string deep = std::string(50, 'd') + "/" + std::string(50, 'e') + "/" + std::string(50, 'f');
    fs::create_directories(dir / deep);
    const std::string target = deep + "/DATA.TXT";
    ASSERT_GT(target.size(), 127u);
    WriteBytes(dir / target, Sample);
    RunResult run = Change(dir.Path, target);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(DirContents(dir / deep), (Files{{"DATA.TXT", Changed}, {"DATA.001", Sample}}));

    WriteBytes(dir / deep / "DATA.GET", "held");
    run = Change(dir.Path, target);
    EXPECT_EQ(run.ExitCode, 1);
    // The message names the whole hold path; the log line is cut to 255 characters.
    Messages logged = LogMessages(dir / deep);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_GE(logged[0].size(), 255u - 18u);
    // In full the message would have 370 characters, with 161 for each of the two paths, so it is
    // certain to be cut. What was logged must be an exact beginning of it, at least 237 characters
    // long.
    EXPECT_EQ(logged[0], HeldMessage(deep + "/DATA.GET", target).substr(0, logged[0].size()));
    EXPECT_EQ(ReadBytes(dir / deep / "DATA.GET"), "held");

    run = RunTalvorn(dir.Path, {target, "R"});
    EXPECT_EQ(run.ExitCode, 1);
    // The log already holds the message about the hold file, so the new one is read from its end.
    EXPECT_EQ(LogMessages(dir / deep).back(), "TALVORN: Too few parameters, minimum of 3 required");
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path))
        if (entry.is_regular_file()) {
            // A path cut short anywhere in the program would leave a backup or log in one of the
            // upper directories, which this walk over the whole tree would find.
            EXPECT_EQ(entry.path().parent_path(), dir.Path / deep) << entry.path();
        }
}
