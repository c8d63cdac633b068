/*
 * Reads what a directory entry itself holds, so a link is reported as a link and not as its
 * target, and makes files dated in the past so that a later write shows in the time.
 */
#include "support/entry_state.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

std::ostream& operator<<(std::ostream& out, const EntryState& state)
{
    return out << "inode " << state.Inode << " mtime " << state.ModifiedNs / 1000000000 << "."
               << state.ModifiedNs % 1000000000 << " mode 0" << std::oct << state.Mode << std::dec;
}

bool LookAtEntry(const fs::path& path, EntryState& state)
{
    struct stat st {};
    // On failure the caller's state stays as it was.
    if (lstat(path.c_str(), &st) != 0)
        return false;
    state.IsRegular = S_ISREG(st.st_mode);
    state.IsLink = S_ISLNK(st.st_mode);
    state.Inode = static_cast<unsigned long long>(st.st_ino);
    state.Mode = static_cast<unsigned>(st.st_mode & 07777);
    state.ModifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

void SetMode(const fs::path& path, unsigned mode) { fs::permissions(path, static_cast<fs::perms>(mode)); }

void WriteOldFile(const fs::path& file, const std::string& bytes)
{
    WriteBytes(file, bytes);
    // 2001-02-03 04:05:06.123456789 UTC, set after the write, which would otherwise move the time
    // to now.
    struct timespec times[2] = {{981173106, 123456789}, {981173106, 123456789}};
    EXPECT_EQ(utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}
