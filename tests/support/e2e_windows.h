// Windows only: the program started with a raw command line of the test's own.
#pragma once

#include "support/e2e.h"

// A path as UTF-8 bytes, whatever the code page of the test program is.
inline std::string U8(const fs::path& path)
{
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Runs the program in dir with the program's quoted path, one blank and then
// tail as its command line, exactly as written.
RunResult RunCommandLine(const fs::path& dir, const std::wstring& tail);
// The same for another program of the build, with these variables added to its
// environment.
RunResult RunProgramLine(const fs::path& dir, const std::wstring& program, const std::wstring& tail,
                         const std::vector<std::pair<std::string, std::string>>& env);
// The parameters as one command line, joined by blanks; false (and a failure of
// the test) for a parameter that cannot be passed so.
bool CommandTail(const std::vector<std::string>& params, std::wstring& tail);

// A path of the build as Windows names it, and the program's.
std::wstring BuiltPath(const std::string& built);
std::wstring ProgramPath();

// Every regular file directly in dir, with its name as UTF-8 bytes whatever the
// code page of the test program is, to contents.
std::map<std::string, std::string> Contents(const fs::path& dir);
