#include "support/edit_case.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "support/e2e.h"
#ifndef _WIN32
#include "support/launch.h"
#endif

namespace {

#ifdef _WIN32
// A time long before any test runs: a run that touches a name gets "now" instead.
// Windows keeps times in steps of 100 ns.
constexpr timespec OldTime{978307200, 123456700};  // 2001-01-01

struct Stamp {
    bool Exists = false;
    std::uint64_t Inode = 0;  // the file's index on its volume
    timespec Modified{};
};

// Opens the entry itself, a directory included, only to read or set its times.
HANDLE OpenEntry(const fs::path& path, DWORD access)
{
    return CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

constexpr std::uint64_t EpochTicks = 116444736000000000ull;  // 1601 to 1970 in 100 ns

void SetOldTime(const fs::path& path)
{
    HANDLE entry = OpenEntry(path, FILE_WRITE_ATTRIBUTES);
    ASSERT_NE(entry, INVALID_HANDLE_VALUE) << path;
    std::uint64_t ticks = EpochTicks + static_cast<std::uint64_t>(OldTime.tv_sec) * 10000000u +
                          static_cast<std::uint64_t>(OldTime.tv_nsec) / 100u;
    FILETIME time{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
    BOOL set = SetFileTime(entry, nullptr, &time, &time);
    CloseHandle(entry);
    ASSERT_TRUE(set) << path;
}

Stamp StampOf(const fs::path& path)
{
    HANDLE entry = OpenEntry(path, FILE_READ_ATTRIBUTES);
    if (entry == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info{};
    BOOL found = GetFileInformationByHandle(entry, &info);
    CloseHandle(entry);
    if (!found)
        return {};
    std::uint64_t ticks = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                          info.ftLastWriteTime.dwLowDateTime;
    ticks -= EpochTicks;
    timespec modified{static_cast<time_t>(ticks / 10000000u), static_cast<long>(ticks % 10000000u * 100u)};
    std::uint64_t index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return {true, index, modified};
}
#else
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

#endif

// Windows hands a program one command line of UTF-16 text, which this program
// splits at blanks: a row with an empty parameter, one that holds a blank or bytes
// that are no UTF-8 cannot be written there and is checked on the other platforms only.
bool CannotBePassed(const std::vector<std::string>& params)
{
#ifdef _WIN32
    for (const std::string& param : params) {
        if (param.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, param.data(),
                                                 static_cast<int>(param.size()), nullptr, 0) == 0)
            return true;
        for (char c : param)
            if (static_cast<unsigned char>(c) <= 32)
                return true;
    }
#else
    (void)params;
#endif
    return false;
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

// The case with --diff in front: the same result, and a diff that turns the
// backup into the new file, or no output at all when no byte changed.
std::string CheckDiffCase(const FunctionCase& c, const std::vector<std::string>& params)
{
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", c.Before);
    std::vector<std::string> withDiff = {"--diff"};
    withDiff.insert(withDiff.end(), params.begin(), params.end());
    RunResult run = RunTalvorn(dir.Path, withDiff);
    EXPECT_EQ(run.ExitCode, c.Exit);
    std::map<std::string, std::string> expected = {{"DATA.TXT", c.After}};
    if (c.Backup)
        expected["DATA.001"] = c.Before;
    EXPECT_EQ(DirContents(dir.Path), expected);
    if (!c.Backup || c.Before == c.After) {
        EXPECT_EQ(run.Output, "") << "a diff where no byte changed";
    } else {
        EXPECT_EQ(run.Output.substr(0, 30), "--- DATA.TXT\n+++ DATA.TXT\n@@ -");
#ifndef _WIN32
        EXPECT_EQ(Patched(c.Before, run.Output), c.After) << "the diff:\n" << run.Output;
#endif
    }
    return run.Output;
}

// The case with --check in front, with and without --diff: the exit code of the
// real run, the diff it prints, and not a name, byte or time changed.
void CheckCheckCase(const FunctionCase& c, const std::vector<std::string>& params, const std::string& diff)
{
    for (bool showDiff : {false, true}) {
        ScratchDir dir;
        fs::path target = dir / "DATA.TXT";
        WriteBytes(target, c.Before);
        SetOldTime(target);
        SetOldTime(dir.Path);
        Stamp original = StampOf(target);
        std::vector<std::string> withCheck = {"--check"};
        if (showDiff)
            withCheck.push_back("--diff");
        withCheck.insert(withCheck.end(), params.begin(), params.end());
        RunResult run = RunTalvorn(dir.Path, withCheck);
        EXPECT_EQ(run.ExitCode, c.Exit) << "--check, diff " << showDiff;
        EXPECT_EQ(run.Output, showDiff ? diff : std::string()) << "--check, diff " << showDiff;
        std::map<std::string, std::string> contents = DirContents(dir.Path);
        EXPECT_EQ(contents, (std::map<std::string, std::string>{{"DATA.TXT", c.Before}}));
        ExpectOnlyFiles(dir.Path, contents);
        Stamp after = StampOf(target);
        EXPECT_EQ(after.Inode, original.Inode);
        EXPECT_TRUE(IsOldTime(after.Modified)) << "--check changed the file's time stamp";
        EXPECT_TRUE(IsOldTime(StampOf(dir.Path).Modified)) << "--check made, renamed or removed a name";
    }
}

}  // namespace

void CheckEditCase(const FunctionCase& c)
{
    if (CannotBePassed(c.Params))
        return;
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

    std::string diff = CheckDiffCase(c, params);
    CheckCheckCase(c, params, diff);
}

void CheckFindCase(const std::string& before, const std::vector<std::string>& params, int count)
{
    if (CannotBePassed(params))
        return;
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
    if (CannotBePassed(c.Params))
        return;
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
