// Helpers for tests that run the built program in a fresh directory of their own
// and look at every byte it left there.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct RunResult {
    int ExitCode = -1;
    std::string Output;  // what the program wrote to its standard output
};

// A new empty directory under the system's temporary directory.
fs::path MakeTempDir();
void WriteBytes(const fs::path& file, const std::string& bytes);
std::string ReadBytes(const fs::path& file);

// Runs the program with exactly these parameters, in directory dir.
RunResult RunTalvorn(const fs::path& dir, const std::vector<std::string>& params);
// The same with a command put in front of the program (a wrapper such as strace).
RunResult RunWrapped(const fs::path& dir, const std::vector<std::string>& wrapper,
                     const std::vector<std::string>& params);

#ifndef _WIN32
// What a patch program makes of the previous file with the diff, or a text that
// starts with "PATCH": every hunk must apply where its line numbers say.
std::string Patched(const std::string& previous, const std::string& diff);
#endif

// Every regular file directly in dir, name to contents.
std::map<std::string, std::string> DirContents(const fs::path& dir);
// The messages of the log in dir, in order. Each line must be "M/D/YY H:M:S message"
// with a CR LF end; a line that is not adds a message starting with "BAD LINE: ".
std::vector<std::string> LogMessages(const fs::path& dir);
// The messages of log lines written to the standard output: each line must be
// "M/D/YY H:M:S message" ended by a LF alone; what is not adds a message starting
// with "BAD OUTPUT: ".
std::vector<std::string> ConsoleMessages(const std::string& output);

// A directory that removes itself at the end of a test.
struct ScratchDir {
    fs::path Path = MakeTempDir();
    ScratchDir() = default;
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir();
    fs::path operator/(const std::string& name) const { return Path / name; }
};
