#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "run/runstate.h"
#include "support/e2e.h"
#include "support/entry_state.h"
#include "textfile/backups.h"
#include "textfile/textfile.h"

namespace {

using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

constexpr std::size_t MiB = 1 << 20;

// Every line of a file as the line reader gives them.
Lines ReadAllLines(const fs::path& file, LineEnd* firstEnd = nullptr)
{
    TextFile handle;
    Lines lines;
    EXPECT_TRUE(OpenForRead(handle, file.string()));
    while (!AtTextEnd(handle)) {
        EXPECT_FALSE(AtTextEnd(handle)) << "a second end test gave another answer";
        lines.emplace_back(ReadTextLine(handle));
    }
    if (firstEnd)
        *firstEnd = handle.FirstLineEnd;
    CloseFile(handle);
    return lines;
}

// The rights that files written for the target get.
void SetTargetRights(std::uint32_t mode)
{
    TargetInfo = OsFileInfo{};
    TargetInfo.IsRegular = true;
    TargetInfo.Mode = mode;
    TargetInfo.Owner = static_cast<std::uint32_t>(geteuid());
    TargetInfo.Group = static_cast<std::uint32_t>(getegid());
}

}  // namespace

TEST(LineReader, SplitsLinesAtEveryLineEndAndStopsAtSub)
{
    struct Case {
        const char* Name;
        std::string Bytes;
        Lines Expected;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"lone CR", "a\rb\r", {"a", "b"}},
        {"lone LF", "a\nb\n", {"a", "b"}},
        {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
        {"empty lines", "\r\n\r\nx\r\n\r\n", {"", "", "x", ""}},
        {"no final line end", "abc", {"abc"}},
        {"only a line end", "\r\n", {""}},
        {"SUB mid line", "a\r\nb\x1A" "c\r\nd\r\n", {"a", "b"}},
        {"SUB after line end", "a\r\n\x1A" "b", {"a"}},
        {"SUB between CR and LF", "a\r\x1A\nb", {"a"}},
        {"SUB first", "\x1A" "abc\r\n", {}},
        {"NUL and TAB kept", std::string("a\0b\tc\r\n\0\r\n", 10), {std::string("a\0b\tc", 5), std::string(1, '\0')}},
        {"high bytes kept", "\x80\xff\xe4\r\n", {"\x80\xff\xe4"}},
        {"300 characters kept whole", std::string(300, 'x') + "\r\ny", {std::string(300, 'x'), "y"}},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        WriteBytes(dir / "f", c.Bytes);
        EXPECT_EQ(ReadAllLines(dir / "f"), c.Expected) << c.Name;
    }
}

TEST(LineReader, NotesTheFirstLineEnd)
{
    const std::pair<std::string, LineEnd> cases[] = {
        {"a\nb\r\n", LineEnd::Lf},   {"a\r\nb\n", LineEnd::CrLf}, {"a\rb\n", LineEnd::CrLf},
        {"abc", LineEnd::CrLf},      {"\n", LineEnd::Lf},         {"a\x1A\nb\n", LineEnd::CrLf},
    };
    ScratchDir dir;
    for (const auto& [bytes, end] : cases) {
        WriteBytes(dir / "f", bytes);
        LineEnd seen = LineEnd::CrLf;
        ReadAllLines(dir / "f", &seen);
        EXPECT_EQ(seen, end) << bytes;
    }
}

TEST(LineReader, HandlesLineEndsAndLinesAcrossItsBuffer)
{
    struct Case {
        const char* Name;
        std::string Bytes;
        Lines Expected;
    };
    const std::string fill(MiB - 1, 'a');
    const std::string longLine(MiB + 100, 'L');
    const Case cases[] = {
        // The CR is the last byte of the first buffer, its LF the first of the next.
        {"CR LF split by the buffer", fill + "\r\nb\r\n", {fill, "b"}},
        {"lone CR at the buffer end", fill + "\rb", {fill, "b"}},
        {"CR CR at the buffer end", fill + "\r\r\nb", {fill, "", "b"}},
        // The same after a first line, so the unread rest moves to the front of the buffer.
        {"CR LF split after a line", "x\r\n" + std::string(MiB - 4, 'a') + "\r\nb", {"x", std::string(MiB - 4, 'a'), "b"}},
        {"line end as the last byte of the buffer", std::string(MiB - 2, 'a') + "\r\nb", {std::string(MiB - 2, 'a'), "b"}},
        {"line longer than the buffer", "x\r\n" + longLine + "\r\nend", {"x", longLine, "end"}},
        {"line longer than twice the buffer", std::string(2 * MiB + 7, 'M'), {std::string(2 * MiB + 7, 'M')}},
        {"SUB in a later buffer", fill + "\r\n" + "b\x1A" "c\r\n", {fill, "b"}},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        WriteBytes(dir / "f", c.Bytes);
        Lines lines = ReadAllLines(dir / "f");
        ASSERT_EQ(lines.size(), c.Expected.size()) << c.Name;
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i] == c.Expected[i]) << c.Name << ": line " << i << " has " << lines[i].size()
                                                   << " characters, expected " << c.Expected[i].size();
    }
}

TEST(OpenForRead, FailsWithoutEffectOnAMissingFileOrADirectory)
{
    ScratchDir dir;
    fs::create_directory(dir / "sub");
    TextFile handle;
    EXPECT_FALSE(OpenForRead(handle, (dir / "missing").string()));
    EXPECT_EQ(handle.State, FileState::Closed);
    EXPECT_EQ(handle.Path, (dir / "missing").string());
    EXPECT_FALSE(OpenForRead(handle, (dir / "sub").string()));
    EXPECT_EQ(handle.State, FileState::Closed);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(OpenForWrite, ReplacesTheFileOnlyWhenCommitted)
{
    ScratchDir dir;
    SetTargetRights(0600);
    WriteBytes(dir / "f", "old\r\n");
    TextFile handle;
    ASSERT_TRUE(OpenForWrite(handle, (dir / "f").string()));
    WriteTextLine(handle, "one");
    WriteTextLine(handle, "");
    EXPECT_EQ(ReadBytes(dir / "f"), "old\r\n");
    // The new file beside it is open to nobody until it takes the file's place.
    Files during = DirContents(dir.Path);
    ASSERT_EQ(during.size(), 2u);
    during.erase("f");
    EXPECT_EQ(ModeOf(dir / during.begin()->first), 0u);
    CommitFile(handle, false);
    EXPECT_EQ(DirContents(dir.Path), (Files{{"f", "one\r\n\r\n"}}));
    EXPECT_EQ(ModeOf(dir / "f"), 0600u);

    EXPECT_FALSE(OpenForWrite(handle, (dir / "nodir" / "f").string()));
    EXPECT_EQ(handle.State, FileState::Closed);
}

TEST(OpenForAppend, CutsAnEndOfFileMarkAmongTheLast128Bytes)
{
    struct Case {
        const char* Name;
        std::string Before;
        std::string After;
    };
    const std::string body(300, 'b');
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
        TextFile handle;
        ASSERT_TRUE(OpenForAppend(handle, (dir / "f").string())) << c.Name;
        WriteTextLine(handle, "new");
        CloseFile(handle);
        EXPECT_EQ(DirContents(dir.Path), (Files{{"f", c.After}})) << c.Name;
    }
}

TEST(OpenForAppend, FailsOnAMissingFileWithoutMakingIt)
{
    ScratchDir dir;
    TextFile handle;
    EXPECT_FALSE(OpenForAppend(handle, (dir / "missing").string()));
    EXPECT_EQ(handle.State, FileState::Closed);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    fs::create_directory(dir / "sub");
    EXPECT_FALSE(OpenForAppend(handle, (dir / "sub").string()));
}

TEST(NextBackupName, GivesTheFirstNumberWithoutADirectoryEntry)
{
    struct Case {
        const char* Name;
        std::vector<std::string> Taken;
        const char* Expected;
    };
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
    fs::create_symlink("nowhere", dir / "DATA.001");  // dangling
    WriteBytes(dir / "DATA.002", "secret");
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
    SetTargetRights(0644);
    std::string prefix = (dir / "").string();
    ASSERT_LT(prefix.size(), 100u);
    const std::string full = prefix + std::string(130 - prefix.size(), 'n');
    const std::string cut = full.substr(0, 127);
    WriteBytes(full, "whole\r\n");
    WriteBytes(cut, "cut\r\n");

    EXPECT_EQ(ReadAllLines(full), Lines{"whole"});
    TextFile handle;
    ASSERT_TRUE(OpenForAppend(handle, full));
    WriteTextLine(handle, "more");
    CloseFile(handle);
    ASSERT_TRUE(OpenForWrite(handle, full + ".new"));
    WriteTextLine(handle, "new");
    CommitFile(handle, false);
    EXPECT_EQ(NextBackupName(full), full + ".001");

    const std::string name = full.substr(prefix.size());
    EXPECT_EQ(DirContents(dir.Path),
              (Files{{name, "whole\r\nmore\r\n"}, {name + ".new", "new\r\n"}, {cut.substr(prefix.size()), "cut\r\n"}}));
}
