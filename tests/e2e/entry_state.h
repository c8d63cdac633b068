// What a run may not change about a file beyond its bytes: which file it is, its
// modification time and its rights; and the lines that the log writes to the
// standard output when it has no log file.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "support/e2e.h"

struct EntryState {
    unsigned long long Inode = 0;
    long long Seconds = 0;
    long long Nanoseconds = 0;
    unsigned Mode = 0;
    bool operator==(const EntryState&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const EntryState& state)
{
    return out << "inode " << state.Inode << " mtime " << state.Seconds << "." << state.Nanoseconds << " mode 0"
               << std::oct << state.Mode << std::dec;
}

// The entry itself (a link is not followed).
inline EntryState StateOf(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return {static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_mtim.tv_sec),
            static_cast<long long>(st.st_mtim.tv_nsec), static_cast<unsigned>(st.st_mode & 07777)};
}

inline unsigned ModeOf(const fs::path& path) { return StateOf(path).Mode; }

// Writes a file dated well in the past, so that a rewrite would show in its time.
inline void WriteOldFile(const fs::path& file, const std::string& bytes)
{
    WriteBytes(file, bytes);
    struct timespec times[2] = {{981173106, 123456789}, {981173106, 123456789}};
    EXPECT_EQ(utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

// The messages of log lines written to the standard output: each line must be
// "M/D/YY H:M:S message" ended by a LF alone.
inline std::vector<std::string> ConsoleMessages(const std::string& output)
{
    static const std::regex line(
        R"(([1-9]|1[0-2])/([1-9]|[12][0-9]|3[01])/[0-9]{2} ([0-9]|1[0-9]|2[0-3]):([0-9]|[1-5][0-9]):([0-9]|[1-5][0-9]) ([^\r\n]*)\n)");
    std::vector<std::string> messages;
    auto from = output.cbegin();
    std::smatch found;
    while (from != output.cend()) {
        if (!std::regex_search(from, output.cend(), found, line, std::regex_constants::match_continuous)) {
            messages.push_back("BAD OUTPUT: " + std::string(from, output.cend()));
            break;
        }
        messages.push_back(found[6].str());
        from = found[0].second;
    }
    return messages;
}
