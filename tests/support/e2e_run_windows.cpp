// Starts the program as a child process. Windows hands a program one command line,
// which this program splits at blanks itself, so the parameters are joined with
// one blank, and a parameter that is empty, holds a blank or is no UTF-8 cannot be
// passed.
#include <windows.h>

#include <gtest/gtest.h>

#include "support/e2e_windows.h"

std::wstring BuiltPath(const std::string& built)
{
    std::wstring path = fs::path(built).wstring();
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    // Built on the host and run under Wine: the host's root is drive Z:.
    if (path.size() >= 2 && path[0] == L'\\' && path[1] != L'\\')
        path.insert(0, L"Z:");
    return path;
}

std::wstring ProgramPath() { return BuiltPath(TALVORN_PATH); }

namespace {

// This program's environment with the variables given added, as a block for a child.
std::wstring EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& env)
{
    std::wstring block;
    wchar_t* own = GetEnvironmentStringsW();
    for (const wchar_t* entry = own; *entry != L'\0'; entry += wcslen(entry) + 1)
        block.append(entry).push_back(L'\0');
    FreeEnvironmentStringsW(own);
    for (const auto& [name, value] : env)
        block.append(fs::path(name + "=" + value).wstring()).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

}  // namespace

RunResult RunCommandLine(const fs::path& dir, const std::wstring& tail)
{
    return RunProgramLine(dir, ProgramPath(), tail, {});
}

RunResult RunProgramLine(const fs::path& dir, const std::wstring& program, const std::wstring& tail,
                         const std::vector<std::pair<std::string, std::string>>& env)
{
    std::wstring line = L"\"" + program + L"\" " + tail;
    std::wstring environment = EnvironmentWith(env);
    RunResult result;
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        ADD_FAILURE() << "no pipe: " << GetLastError();
        return result;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = writeEnd;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    std::wstring directory = dir.wstring();
    // Wine now and then fails a start with an internal error when many programs
    // start at once; a start that fails that way is tried again.
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 5; ++attempt) {
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                 environment.data(), directory.c_str(), &start, &child);
        if (started || GetLastError() != ERROR_INTERNAL_ERROR)
            break;
        Sleep(200);
    }
    CloseHandle(writeEnd);
    if (!started) {
        ADD_FAILURE() << "the program did not start: " << GetLastError();
        CloseHandle(readEnd);
        return result;
    }
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
        result.Output.append(buffer, got);
    CloseHandle(readEnd);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    result.ExitCode = static_cast<int>(code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return result;
}

bool CommandTail(const std::vector<std::string>& params, std::wstring& tail)
{
    std::string words;
    for (const std::string& param : params) {
        bool word = !param.empty() && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, param.data(),
                                                          static_cast<int>(param.size()), nullptr, 0) != 0;
        for (char c : param)
            word = word && static_cast<unsigned char>(c) > 32;
        if (!word) {
            ADD_FAILURE() << "parameter \"" << param << "\" is no UTF-8 word and cannot be passed on Windows";
            return false;
        }
        words += (words.empty() ? "" : " ") + param;
    }
    tail = fs::path(std::u8string(words.begin(), words.end())).wstring();
    return true;
}

RunResult RunWrapped(const fs::path& dir, const std::vector<std::string>& wrapper,
                     const std::vector<std::string>& params)
{
    if (!wrapper.empty()) {
        ADD_FAILURE() << "no wrapper commands on Windows";
        return {};
    }
    std::wstring tail;
    if (!CommandTail(params, tail))
        return {};
    return RunCommandLine(dir, tail);
}

std::map<std::string, std::string> Contents(const fs::path& dir)
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) {
            std::u8string name = entry.path().filename().u8string();
            contents[std::string(name.begin(), name.end())] = ReadBytes(entry.path());
        }
    return contents;
}
