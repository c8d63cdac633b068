// The entry of a directory as Windows shows it: the file's index on its volume
// stands for the inode, and the attributes that a new file takes over from the
// one it replaces (read-only, hidden, system) for the rights.
#include <windows.h>

#include <gtest/gtest.h>

#include "support/entry_state.h"

namespace {

constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// From 1601 to 1970 in the 100-nanosecond steps of a file time.
constexpr long long EpochSteps = 116444736000000000LL;

long long NsSince1970(const FILETIME& time)
{
    long long steps = (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return (steps - EpochSteps) * 100;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const EntryState& state)
{
    return out << "file " << state.Inode << " mtime " << state.ModifiedNs / 1000000000 << "."
               << state.ModifiedNs % 1000000000 << " attributes " << state.Mode;
}

bool LookAtEntry(const fs::path& path, EntryState& state)
{
    HANDLE file = CreateFileW(path.wstring().c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION found{};
    bool known = GetFileInformationByHandle(file, &found) != 0;
    CloseHandle(file);
    if (!known)
        return false;
    state.IsLink = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    state.IsRegular = !state.IsLink && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    state.Inode = (static_cast<unsigned long long>(found.nFileIndexHigh) << 32) | found.nFileIndexLow;
    state.Mode = found.dwFileAttributes & KeptAttributes;
    state.ModifiedNs = NsSince1970(found.ftLastWriteTime);
    return true;
}

void SetMode(const fs::path& path, unsigned mode)
{
    EXPECT_TRUE(SetFileAttributesW(path.wstring().c_str(), mode == 0 ? FILE_ATTRIBUTE_NORMAL : mode)) << path;
}

void WriteOldFile(const fs::path& file, const std::string& bytes)
{
    WriteBytes(file, bytes);
    HANDLE opened =
        CreateFileW(file.wstring().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE) << file;
    // 2001-02-03 04:05:06 in file time.
    long long steps = 981173106LL * 10000000 + EpochSteps;
    FILETIME old{static_cast<DWORD>(steps), static_cast<DWORD>(steps >> 32)};
    EXPECT_TRUE(SetFileTime(opened, nullptr, &old, &old)) << file;
    CloseHandle(opened);
}
