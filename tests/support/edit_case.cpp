#include "support/edit_case.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/e2e.h"

namespace {

// A time long before any test runs: a run that touches a name gets "now" instead.
constexpr timespec OldTime{978307200, 123456789};  // 2001-01-01

void SetOldTime(const fs::path& path)
{
    const timespec times[2] = {OldTime, OldTime};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct Stamp {
    bool Exists = false;
    ino_t Inode = 0;
    timespec Modified{};
};

Stamp StampOf(const fs::path& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return {};
    return {true, info.st_ino, info.st_mtim};
}

bool IsOldTime(const timespec& t) { return t.tv_sec == OldTime.tv_sec && t.tv_nsec == OldTime.tv_nsec; }

std::string Describe(const std::string& before, const std::vector<std::string>& params)
{
    std::string text = "DATA.TXT ";
    text.append(testing::PrintToString(before)).append(", params:");
    for (const std::string& p : params)
        text.append(" ").append(testing::PrintToString(p));
    return text;
}

// Every entry in dir is a regular file (DirContents shows only those).
void ExpectOnlyFiles(const fs::path& dir, const std::map<std::string, std::string>& contents)
{
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir))
        ++entries;
    EXPECT_EQ(entries, contents.size()) << "entries other than regular files in the directory";
}

}  // namespace

void CheckEditCase(const EditCase& c)
{
    SCOPED_TRACE(Describe(c.Before, c.Params));
    ScratchDir dir;
    fs::path target = dir / "DATA.TXT";
    WriteBytes(target, c.Before);
    SetOldTime(target);
    Stamp original = StampOf(target);

    std::vector<std::string> params = {"DATA.TXT"};
    params.insert(params.end(), c.Params.begin(), c.Params.end());
    RunResult run = RunTalvorn(dir.Path, params);

    EXPECT_EQ(run.ExitCode, c.Exit);
    EXPECT_EQ(run.Output, "");
    std::map<std::string, std::string> expected = {{"DATA.TXT", c.After}};
    if (c.Backup)
        expected["DATA.001"] = c.Before;
    std::map<std::string, std::string> contents = DirContents(dir.Path);
    EXPECT_EQ(contents, expected);
    ExpectOnlyFiles(dir.Path, contents);

    Stamp kept = StampOf(c.Backup ? dir / "DATA.001" : target);
    EXPECT_TRUE(kept.Exists);
    EXPECT_EQ(kept.Inode, original.Inode) << "the original file is not the one kept";
    EXPECT_TRUE(IsOldTime(kept.Modified)) << "the original file's time stamp changed";
    if (c.Backup) {
        EXPECT_NE(StampOf(target).Inode, original.Inode);
    }
}

void CheckFindCase(const std::string& before, const std::vector<std::string>& params, int count)
{
    SCOPED_TRACE(Describe(before, params));
    ScratchDir dir;
    fs::path target = dir / "DATA.TXT";
    WriteBytes(target, before);
    SetOldTime(target);
    SetOldTime(dir.Path);
    Stamp original = StampOf(target);

    std::vector<std::string> all = {"DATA.TXT"};
    all.insert(all.end(), params.begin(), params.end());
    RunResult run = RunTalvorn(dir.Path, all);

    EXPECT_EQ(run.ExitCode, count);
    EXPECT_EQ(run.Output, "");
    std::map<std::string, std::string> contents = DirContents(dir.Path);
    EXPECT_EQ(contents, (std::map<std::string, std::string>{{"DATA.TXT", before}}));
    ExpectOnlyFiles(dir.Path, contents);
    Stamp after = StampOf(target);
    EXPECT_EQ(after.Inode, original.Inode);
    EXPECT_TRUE(IsOldTime(after.Modified)) << "the file's time stamp changed";
    // Making, renaming or removing any name in the directory would have given it a new time.
    EXPECT_TRUE(IsOldTime(StampOf(dir.Path).Modified)) << "a name in the directory was made, renamed or removed";
}

void CheckRepeatCase(const RepeatCase& c)
{
    SCOPED_TRACE(Describe(c.Before, c.Params));
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", c.Before);
    std::vector<std::string> params = {"DATA.TXT"};
    params.insert(params.end(), c.Params.begin(), c.Params.end());

    EXPECT_EQ(RunTalvorn(dir.Path, params).ExitCode, 0);
    EXPECT_EQ(DirContents(dir.Path),
              (std::map<std::string, std::string>{{"DATA.TXT", c.AfterFirst}, {"DATA.001", c.Before}}));
    SetOldTime(dir / "DATA.TXT");
    Stamp first = StampOf(dir / "DATA.TXT");

    EXPECT_EQ(RunTalvorn(dir.Path, params).ExitCode, 0);
    std::map<std::string, std::string> expected = {{"DATA.TXT", c.AfterSecond}, {"DATA.001", c.Before}};
    if (c.SecondChanges)
        expected["DATA.002"] = c.AfterFirst;
    EXPECT_EQ(DirContents(dir.Path), expected);
    Stamp kept = StampOf(dir / (c.SecondChanges ? "DATA.002" : "DATA.TXT"));
    EXPECT_EQ(kept.Inode, first.Inode);
    EXPECT_TRUE(IsOldTime(kept.Modified)) << "the file of the first run was not kept as it was";
}

std::string CrLf(std::initializer_list<std::string_view> lines)
{
    std::string bytes;
    for (std::string_view line : lines)
        bytes.append(line).append("\r\n");
    return bytes;
}

std::string Lf(std::initializer_list<std::string_view> lines)
{
    std::string bytes;
    for (std::string_view line : lines)
        bytes.append(line).append("\n");
    return bytes;
}
