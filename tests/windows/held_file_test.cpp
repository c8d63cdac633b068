// The Windows program among other programs: one that holds the target open for a
// while, a second name that a killed run left, and the other names Windows gives
// one file (another case, a short name, a trailing dot, a substituted drive).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "support/e2e_windows.h"

namespace {

// Starts the helper that holds file with the sharing given for milliseconds, and
// returns once the file is held.
bool StartHold(const fs::path& file, const std::wstring& sharing, DWORD milliseconds, PROCESS_INFORMATION& holder)
{
    static int holds = 0;
    std::wstring event = L"talvorn-hold-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++holds);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
    if (ready == nullptr)
        return false;
    std::wstring line = L"\"" + BuiltPath(TALVORN_HOLD_FILE_PATH) + L"\" \"" + file.wstring() + L"\" " + sharing +
                        L" " + std::to_wstring(milliseconds) + L" " + event;
    STARTUPINFOW start{};
    start.cb = sizeof start;
    bool held = false;
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &holder)) {
        HANDLE either[2] = {ready, holder.hProcess};
        held = WaitForMultipleObjects(2, either, FALSE, 60000) == WAIT_OBJECT_0;
        CloseHandle(holder.hThread);
    }
    CloseHandle(ready);
    return held;
}

bool StillRunning(const PROCESS_INFORMATION& holder) { return WaitForSingleObject(holder.hProcess, 0) == WAIT_TIMEOUT; }

void EndHold(PROCESS_INFORMATION& holder)
{
    TerminateProcess(holder.hProcess, 1);
    WaitForSingleObject(holder.hProcess, INFINITE);
    CloseHandle(holder.hProcess);
}

bool IsReadOnly(const fs::path& file)
{
    DWORD attributes = GetFileAttributesW(file.wstring().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// The regular files of dir, the log left out, with read-only attributes taken off.
std::map<std::string, std::string> FilesBesideTheLog(const fs::path& dir)
{
    for (const auto& entry : fs::directory_iterator(dir))
        SetFileAttributesW(entry.path().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::map<std::string, std::string> files = Contents(dir);
    files.erase("TALVORN.LOG");
    return files;
}

}  // namespace

// A hold that ends within the wait no longer fails the edit; a longer one ends the
// run as it always did for its kind of hold, with the file whole; a hold that shares
// deletion is no hold at all for the run.
TEST(HeldFile, HoldsAreWaitedOutForAWhileThenTheRunEndsWithTheFileWhole)
{
    struct Case {
        const wchar_t* Sharing;
        DWORD Milliseconds;
        int Exit;
        std::string Output;
        std::vector<std::string> Logged;
    };
    const std::string heldOutput = "Runtime error 005 at 0001:0013.\r\n";
    const Case cases[] = {
        {L"read", 700, 0, "", {}},
        {L"readwrite", 700, 0, "", {}},
        {L"none", 700, 0, "", {}},
        {L"all", 5000, 0, "", {}},
        {L"read", 5000, 5, heldOutput, {}},
        {L"readwrite", 5000, 5, heldOutput, {}},
        {L"none", 5000, 1, "", {"TALVORN: Filename DATA.TXT not found"}},
    };
    for (const Case& c : cases) {
        std::string label = fs::path(c.Sharing).string() + " " + std::to_string(c.Milliseconds);
        ScratchDir dir;
        WriteBytes(dir / "DATA.TXT", "old\r\nkeep\r\n");
        PROCESS_INFORMATION holder{};
        ASSERT_TRUE(StartHold(dir / "DATA.TXT", c.Sharing, c.Milliseconds, holder)) << label;
        RunResult run = RunTalvorn(dir.Path, {"DATA.TXT", "R", "old", "new"});
        bool heldThroughout = StillRunning(holder);
        EndHold(holder);
        EXPECT_EQ(run.ExitCode, c.Exit) << label;
        EXPECT_EQ(run.Output, c.Output) << label;
        if (c.Milliseconds > 2000) {  // the run never waits longer than its wait for holds
            EXPECT_TRUE(heldThroughout) << label;
        }
        std::map<std::string, std::string> files = FilesBesideTheLog(dir.Path);
        if (c.Exit == 0) {
            EXPECT_EQ(files, (std::map<std::string, std::string>{{"DATA.TXT", "new\r\nkeep\r\n"},
                                                                 {"DATA.001", "old\r\nkeep\r\n"}}))
                << label;
            EXPECT_FALSE(fs::exists(dir / "TALVORN.LOG")) << label;
        } else {
            EXPECT_EQ(files, (std::map<std::string, std::string>{{"DATA.TXT", "old\r\nkeep\r\n"}})) << label;
            std::vector<std::string> logged =
                fs::exists(dir / "TALVORN.LOG") ? LogMessages(dir.Path) : std::vector<std::string>{};
            EXPECT_EQ(logged, c.Logged) << label;
        }
    }
}

// A second name of the target that a killed run left is really gone when the run
// says so, and the edit goes on; a read-only target and its backup stay read-only.
TEST(HeldFile, ALeftOverSecondNameIsRemovedAndTheEditMade)
{
    for (bool readOnly : {false, true}) {
        ScratchDir dir;
        WriteBytes(dir / "DATA.TXT", "old\r\n");
        ASSERT_TRUE(CreateHardLinkW((dir.Path / "DATA.GET").wstring().c_str(),
                                    (dir.Path / "DATA.TXT").wstring().c_str(), nullptr));
        if (readOnly) {
            ASSERT_TRUE(SetFileAttributesW((dir.Path / "DATA.TXT").wstring().c_str(), FILE_ATTRIBUTE_READONLY));
        }
        RunResult run = RunTalvorn(dir.Path, {"DATA.TXT", "R", "old", "new"});
        EXPECT_EQ(run.ExitCode, 0) << readOnly << run.Output;
        EXPECT_EQ(LogMessages(dir.Path),
                  (std::vector<std::string>{
                      "TALVORN: Left-over hold file DATA.GET removed, it was a second name of DATA.TXT"}))
            << readOnly;
        EXPECT_EQ(IsReadOnly(dir / "DATA.TXT"), readOnly);
        EXPECT_EQ(IsReadOnly(dir / "DATA.001"), readOnly);
        // No name of the old hold is left beside them, under any name.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.Path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"DATA.001", "DATA.TXT", "TALVORN.LOG"})) << readOnly;
        EXPECT_EQ(FilesBesideTheLog(dir.Path),
                  (std::map<std::string, std::string>{{"DATA.TXT", "new\r\n"}, {"DATA.001", "old\r\n"}}))
            << readOnly;
    }
}

namespace {

// A drive letter that names nothing yet, or 0.
wchar_t FreeDrive()
{
    DWORD used = GetLogicalDrives();
    for (wchar_t letter = L'T'; letter <= L'Y'; ++letter)
        if ((used & (1u << (letter - L'A'))) == 0)
            return letter;
    return 0;
}

}  // namespace

// The other names of one file that Windows takes are no links: each edits the file.
TEST(HeldFile, OtherNamesOfTheSameFileAreNoLinks)
{
    ScratchDir dir;
    const std::string longName = "LONGFILENAME.TEXT";
    WriteBytes(dir / longName, "old\r\n");
    std::wstring full = (dir.Path / longName).wstring();
    wchar_t shortPath[MAX_PATH] = {};
    DWORD got = GetShortPathNameW(full.c_str(), shortPath, MAX_PATH);
    std::string shortName = got > 0 && got < MAX_PATH ? fs::path(shortPath).filename().string() : std::string();
    wchar_t drive = FreeDrive();
    std::wstring device = drive != 0 ? std::wstring{drive, L':'} : std::wstring();
    bool substituted =
        drive != 0 && DefineDosDeviceW(0, device.c_str(), dir.Path.wstring().c_str()) &&
        GetFileAttributesW((device + L"\\" + fs::path(longName).wstring()).c_str()) != INVALID_FILE_ATTRIBUTES;

    std::vector<std::string> names = {"longfilename.text", "LongFileName.Text.", "LONGFILENAME.TEXT..."};
    if (!shortName.empty() && shortName != longName) {
        names.push_back(shortName);
    } else {
        ADD_FAILURE() << "no short name here";  // Wine and NTFS both make one
    }
    if (substituted)
        names.push_back(fs::path(device).string() + "\\" + longName);
    for (const std::string& name : names) {
        WriteBytes(dir / longName, "old\r\n");
        RunResult run = RunTalvorn(dir.Path, {name, "R", "old", "new"});
        EXPECT_EQ(run.ExitCode, 0) << name << ": " << run.Output;
        EXPECT_EQ(ReadBytes(dir / longName), "new\r\n") << name;
        RunResult find = RunTalvorn(dir.Path, {name, "F", "new"});
        EXPECT_EQ(find.ExitCode, 1) << name << ": " << find.Output;
    }
    EXPECT_FALSE(fs::exists(dir / "TALVORN.LOG"));
    if (substituted)
        DefineDosDeviceW(DDD_REMOVE_DEFINITION, device.c_str(), nullptr);
    else
        std::cout << "[ NOTE ] no substituted drive could be made here; that name was not tried\n";
}
