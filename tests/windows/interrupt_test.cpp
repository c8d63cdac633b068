// An interruption from the keyboard while the Windows program edits a file.
#include <windows.h>

#include <gtest/gtest.h>

#include "support/e2e_windows.h"

// Ctrl-C reaches every program of the console, this test's own too, which takes
// no notice of it. (Wine's console without a window sends no Ctrl-Break to a single
// process group; the program handles both events alike.) Under Wine the event also
// reaches programs of other consoles, so this test runs alone.
static BOOL WINAPI IgnoreConsoleEvent(DWORD) { return TRUE; }

TEST(WindowsInterrupt, CtrlCDuringTheEditPutsTheFileBackAndExitsWith255)
{
    ScratchDir dir;
    // Enough lines that the edit takes a second or two.
    std::string before;
    for (int i = 0; i < 20'000'000; ++i)
        before += "x\r\n";
    WriteBytes(dir / "DATA.TXT", before);
    // A console of its own, which the program shares.
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    SetConsoleCtrlHandler(IgnoreConsoleEvent, TRUE);
    std::wstring line = L"\"" + ProgramPath() + L"\" DATA.TXT R x y";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    std::wstring directory = dir.Path.wstring();
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(),
                               &start, &child))
        << GetLastError();
    // The hold file shows that the edit has begun.
    bool held = false;
    while (!held && WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT)
        held = fs::exists(dir / "DATA.GET");
    EXPECT_TRUE(held) << "the run ended before it could be interrupted";
    EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    SetConsoleCtrlHandler(IgnoreConsoleEvent, FALSE);
    EXPECT_EQ(code, 255u);
    std::map<std::string, std::string> contents = Contents(dir.Path);
    EXPECT_EQ(contents.size(), 1u) << "a hold, backup or temporary file was left";
    EXPECT_TRUE(contents["DATA.TXT"] == before) << "the file was not put back";
}
