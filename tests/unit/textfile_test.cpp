/*
 * Real files in scratch directories show how text reaches a target, how a log is continued and how
 * backup names are picked. A write names the target, creates a new file beside it, fills that
 * through a buffer, seals it and puts it in place. The target is shared state outside the
 * TextFile, so it must be set before CreateNewFile and stay the same until PutNewInPlace. Most
 * checks compare the whole directory, which also catches files left behind.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "log/logfile.h"
#include "platform/platform.h"
#include "run/backupnames.h"
#include "run/saferewrite.h"
#include "support/e2e.h"
#include "support/entry_state.h"
#include "textfile/textfile.h"

namespace {

using Files = std::map<std::string, std::string>;

// The target by its path alone, with the rights that files written for it get.
void SetTarget(const std::string& path, std::uint32_t mode)
{
    OsFileInfo rights;
    rights.IsRegular = true;
    rights.Mode = mode;
    // The test's own user and group, so that giving the new file this ownership needs no special
    // rights.
    rights.Owner = static_cast<std::uint32_t>(geteuid());
    rights.Group = static_cast<std::uint32_t>(getegid());
    NameTarget(path);
    AdoptTarget(NoOsHandle, NoOsHandle, rights);
}

// A new file for the target at path, of that mode, written through the buffer.
bool OpenForWrite(TextFile& file, const std::string& path, std::uint32_t mode)
{
    OsHandle handle = NoOsHandle;
    SetTarget(path, mode);
    // On failure the TextFile is never touched, so one that was closed before stays closed.
    if (!CreateNewFile(handle))
        return false;
    StartWriting(file, handle);
    return true;
}

// Must follow a successful OpenForWrite. FinishWriting hands over the handle that SealNewFile
// needs, so the buffer is done with before sealing, and only then does the file take the target's
// name.
void CommitFile(TextFile& file)
{
    SealNewFile(FinishWriting(file));
    PutNewInPlace();
}

}  // namespace

TEST(NewFile, ReplacesTheFileOnlyWhenCommitted)
{
    ScratchDir dir;
    WriteBytes(dir / "f", "old\r\n");
    TextFile handle;
    ASSERT_TRUE(OpenForWrite(handle, (dir / "f").string(), 0600));
    WriteTextLine(handle, "one");
    WriteTextLine(handle, "");
    EXPECT_EQ(ReadBytes(dir / "f"), "old\r\n");
    // The new file beside it is open to nobody until it takes the file's place.
    Files during = DirContents(dir.Path);
    // An ASSERT, because begin() below is read without a check: once "f" is erased, exactly one
    // entry must remain, the new file, whose name the test does not know.
    ASSERT_EQ(during.size(), 2u);
    during.erase("f");
    EXPECT_EQ(ModeOf(dir / during.begin()->first), 0u);
    CommitFile(handle);
    EXPECT_EQ(DirContents(dir.Path), (Files{{"f", "one\r\n\r\n"}}));
    EXPECT_EQ(ModeOf(dir / "f"), 0600u);

    // The parent directory is missing, so no new file can be created.
    EXPECT_FALSE(OpenForWrite(handle, (dir / "nodir" / "f").string(), 0600));
    EXPECT_EQ(handle.State, FileState::Closed);
}

// The log is continued after its text: an end-of-file mark among its last 128
// bytes is cut off before a line is added.
TEST(CutEndMark, CutsAnEndOfFileMarkAmongTheLast128Bytes)
{
    struct Case {
        const char* Name;
        std::string Before;
        std::string After;
    };
    // Long enough that a mark placed before or at the start of it lies outside the last 128 bytes.
    const std::string body(300, 'b');
    // The limit is tested from both sides: with 127 bytes after it the mark is the 128th from the
    // end and is cut along with them, while with 128 bytes after it the mark stays and the new
    // line follows the old text.
    const Case cases[] = {
        {"line, CR LF and SUB", "one\r\n\x1A", "one\r\nnew\r\n"},
        {"no line end at the end", "one", "onenew\r\n"},
        {"empty file", "", "new\r\n"},
        {"only a SUB", "\x1A", "new\r\n"},
        {"cut at the first of two SUBs", "one\r\n\x1A" "x\x1A" "y", "one\r\nnew\r\n"},
        {"SUB as the 128th byte from the end", body + "\x1A" + std::string(127, 't'), body + "new\r\n"},
        {"SUB as the 129th byte from the end", body + "\x1A" + std::string(128, 't'),
         body + "\x1A" + std::string(128, 't') + "new\r\n"},
        {"SUB 200 bytes before the end", body + "\x1A" + std::string(199, 't'),
         body + "\x1A" + std::string(199, 't') + "new\r\n"},
        {"SUB early and among the last 128", "a\x1A" + body + "\x1A" "z", "a\x1A" + body + "new\r\n"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        WriteBytes(dir / "f", c.Before);
        OsHandle held = NoOsHandle;
        ASSERT_EQ(OsOpenDirectory(dir.Path.string(), held), 0);
        OsHandle handle = NoOsHandle;
        ASSERT_EQ(OsOpenAppendAt(held, "f", false, handle), 0) << c.Name;
        CutEndMark(handle);
        // The handle appends, so this line lands wherever CutEndMark left the end of the file and
        // makes that place visible.
        EXPECT_EQ(OsWrite(handle, "new\r\n", 5), 0) << c.Name;
        EXPECT_EQ(OsClose(handle), 0);
        EXPECT_EQ(OsClose(held), 0);
        EXPECT_EQ(DirContents(dir.Path), (Files{{"f", c.After}})) << c.Name;
    }
}

TEST(NextBackupName, GivesTheFirstNumberWithoutADirectoryEntry)
{
    struct Case {
        const char* Name;
        std::vector<std::string> Taken;
        const char* Expected;
    };
    // Every three-digit number is taken, so the expected name grows to four digits, ".1000",
    // instead of starting again at ".001".
    std::vector<std::string> all;
    for (int i = 1; i <= 999; ++i)
        all.push_back(BackupDigits(i));
    const Case cases[] = {
        {"none", {}, ".001"},
        {"001 and 002", {"001", "002"}, ".003"},
        {"only 002: the gap is filled first", {"002"}, ".001"},
        {"001, 002, 004", {"001", "002", "004"}, ".003"},
        {"other extensions do not count", {"TXT", "GET", "01", "0001"}, ".001"},
        {"001 to 999", all, ".1000"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        for (const std::string& ext : c.Taken)
            WriteBytes(dir / ("DATA." + ext), "x");
        EXPECT_EQ(NextBackupName((dir / "DATA").string()), (dir / "DATA").string() + c.Expected) << c.Name;
    }
}

TEST(NextBackupName, CountsEveryKindOfEntryAsTaken)
{
    ScratchDir dir;
    // A check that followed links would find nothing behind this one and offer ".001", although
    // the name is in use.
    fs::create_symlink("nowhere", dir / "DATA.001");  // dangling
    WriteBytes(dir / "DATA.002", "secret");
    // Without any rights the file cannot be opened by an ordinary user, yet its name still counts
    // as taken.
    fs::permissions(dir / "DATA.002", fs::perms::none);
    fs::create_directory(dir / "DATA.003");
    fs::create_symlink("DATA.TXT", dir / "DATA.004");
    WriteBytes(dir / "DATA.TXT", "x");
    EXPECT_EQ(NextBackupName((dir / "DATA").string()), (dir / "DATA.005").string());
    // The probe changed nothing.
    EXPECT_EQ(fs::read_symlink(dir / "DATA.001"), "nowhere");
    EXPECT_EQ(ModeOf(dir / "DATA.002"), 0u);
}

TEST(FileRoutines, UseLongPathsWhole)
{
    ScratchDir dir;
    std::string prefix = (dir / "").string();
    // Keeps 130 - prefix.size() from wrapping round, as sizes are unsigned, and leaves over 30
    // characters for the name, so that cutting the path at 127 shortens only the name.
    ASSERT_LT(prefix.size(), 100u);
    const std::string full = prefix + std::string(130 - prefix.size(), 'n');
    const std::string cut = full.substr(0, 127);
    WriteBytes(full, "whole\r\n");
    // A decoy at the path's first 127 characters: a routine that shortened the path would write to
    // this file or look beside it, and the checks below would show it.
    WriteBytes(cut, "cut\r\n");

    TextFile handle;
    ASSERT_TRUE(OpenForWrite(handle, full + ".new", 0644));
    WriteTextLine(handle, "new");
    CommitFile(handle);
    EXPECT_EQ(NextBackupName(full), full + ".001");

    const std::string name = full.substr(prefix.size());
    EXPECT_EQ(DirContents(dir.Path),
              (Files{{name, "whole\r\n"}, {name + ".new", "new\r\n"}, {cut.substr(prefix.size()), "cut\r\n"}}));
}
