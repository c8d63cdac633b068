// The Windows side of the platform layer: the rules it applies by itself, and what
// it does with real files of the Windows file system.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>

#include "driver/driver.h"
#include "platform/platform.h"
#include "platform/windows_rules.h"
#include "run/names.h"
#include "run/runstate.h"
#include "support/e2e.h"
#include "support/e2e_windows.h"

TEST(WindowsCommandLine, SkipsProgramNameAndSplitsAtEveryCharacterUpToBlank)
{
    struct Case {
        const wchar_t* Line;
        std::vector<std::string> Words;
    };
    const Case cases[] = {
        {L"talvorn.exe DATA.TXT R old new", {"DATA.TXT", "R", "old", "new"}},
        {L"\"C:\\Program Files\\talvorn.exe\" DATA.TXT F x", {"DATA.TXT", "F", "x"}},
        // The name ends at the closing quotation mark even without a blank after it.
        {L"\"talvorn\"DATA.TXT F x", {"DATA.TXT", "F", "x"}},
        // Unquoted, the name ends at the first blank or tab only.
        {L"C:\\tools\\talvorn\tDATA.TXT", {"DATA.TXT"}},
        {L"talvorn.exe", {}},
        {L"talvorn.exe   \t  ", {}},
        {L"", {}},
        // Quotation marks are ordinary characters and never join words.
        {L"t \"two words\" \"\"", {"\"two", "words\"", "\"\""}},
        // Every code from 1 to 32 separates, runs of them count once.
        {L"t a\t\tb\x01\x1F" L"c \x7F" L"d", {"a", "b", "c", "\x7F" "d"}},
        // Characters above code 127 are word characters, handed on as UTF-8.
        {L"t gr\u00FCn \u20AC5 \U0001F600", {"gr\xC3\xBCn", "\xE2\x82\xAC" "5", "\xF0\x9F\x98\x80"}},
        // A no-break space (160) is no separator.
        {L"t a\u00A0b", {"a\xC2\xA0" "b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.Line), c.Words) << Utf8Text(c.Line);
}

TEST(WindowsCommandLine, TextsRoundTripBetweenUtf8AndUtf16)
{
    const std::string texts[] = {"", "DATA.TXT", "gr\xC3\xBCn", "\xE2\x82\xAC", "\xF0\x9F\x98\x80 x"};
    for (const std::string& text : texts)
        EXPECT_EQ(Utf8Text(WideText(text)), text);
    EXPECT_EQ(WideText("gr\xC3\xBCn"), L"gr\u00FCn");
    // A byte that is no UTF-8 cannot name a file: it becomes the replacement character.
    EXPECT_EQ(WideText("a\xFF" "b"), L"a\uFFFD" L"b");
}

TEST(WindowsCommandLine, ManifestMakesUtf8TheCodePage)
{
    // The test programs carry the program's own manifest.
    EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
}

TEST(WindowsErrors, MapToTheProgramsErrorNumbers)
{
    const std::pair<unsigned long, int> cases[] = {
        {ERROR_SUCCESS, 0},
        {ERROR_FILE_NOT_FOUND, 2},
        {ERROR_PATH_NOT_FOUND, 3},
        {ERROR_INVALID_NAME, 3},
        {ERROR_FILENAME_EXCED_RANGE, 3},
        {ERROR_TOO_MANY_OPEN_FILES, 4},
        {ERROR_ACCESS_DENIED, 5},
        {ERROR_SHARING_VIOLATION, 5},
        {ERROR_LOCK_VIOLATION, 5},
        {ERROR_INVALID_HANDLE, 6},
        {ERROR_NOT_SAME_DEVICE, 17},
        {ERROR_FILE_EXISTS, OsErrExists},
        {ERROR_ALREADY_EXISTS, OsErrExists},
        {ERROR_HANDLE_DISK_FULL, 101},
        {ERROR_DISK_FULL, 101},
        {ERROR_WRITE_PROTECT, 150},
        {ERROR_BAD_UNIT, 151},
        {ERROR_NOT_READY, 152},
        {ERROR_CRC, 154},
        {ERROR_GEN_FAILURE, 162},
        {ERROR_NOT_ENOUGH_MEMORY, 203},
        {ERROR_INVALID_FUNCTION, 162},
        {ERROR_IO_DEVICE, 162},
        {ERROR_NOT_A_REPARSE_POINT, 162},
    };
    for (const auto& [code, number] : cases)
        EXPECT_EQ(WindowsErrorNumber(code), number) << code;
}

TEST(WindowsPaths, BackslashSlashAndDriveColonSeparate)
{
    struct Case {
        const char* Path;
        const char* Dir;
        const char* Entry;
        const char* Base;
    };
    const Case cases[] = {
        {"C:\\WORK\\DATA.TXT", "C:\\WORK\\", "DATA.TXT", "DATA"},
        {"A:DATA", "A:", "DATA", "DATA"},
        {"DATA.TXT.OLD", "", "DATA.TXT.OLD", "DATA"},
        {"C:\\V1.2\\DATA", "C:\\V1.2\\", "DATA", "DATA"},
        {"work/sub\\DATA.TXT", "work/sub\\", "DATA.TXT", "DATA"},
        {"C:/WORK/averylongname.text", "C:/WORK/", "averylongname.text", "averylon"},
        {"\\\\server\\share\\DATA.TXT", "\\\\server\\share\\", "DATA.TXT", "DATA"},
        // The name part keeps whole characters only: at most 8 bytes of their UTF-8.
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.TXT", "", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.TXT",
         "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"\xC3\x84rgernis.txt", "", "\xC3\x84rgernis.txt", "\xC3\x84rgerni"},
        {"a\xC3\x84\xC3\x84\xC3\x84\xC3\x84.TXT", "", "a\xC3\x84\xC3\x84\xC3\x84\xC3\x84.TXT",
         "a\xC3\x84\xC3\x84\xC3\x84"},
        {"x\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "", "x\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "x\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DirectoryOf(c.Path), c.Dir) << c.Path;
        EXPECT_EQ(EntryNameOf(c.Path), c.Entry) << c.Path;
        EXPECT_EQ(BaseNameOf(c.Path), c.Base) << c.Path;
    }
    EXPECT_TRUE(OsIsAbsolutePath("C:\\WORK"));
    EXPECT_TRUE(OsIsAbsolutePath("\\WORK"));
    EXPECT_TRUE(OsIsAbsolutePath("/WORK"));
    EXPECT_TRUE(OsIsAbsolutePath("A:DATA"));  // on another drive, never beside a link
    EXPECT_FALSE(OsIsAbsolutePath("WORK\\DATA"));
    EXPECT_FALSE(OsIsAbsolutePath(""));
}

TEST(WindowsFiles, RenamesReplaceOnlyWhenAsked)
{
    ScratchDir dir;
    WriteBytes(dir / "a", "A");
    WriteBytes(dir / "b", "B");
    EXPECT_EQ(OsRenameNoReplace(U8(dir / "a"), U8(dir / "b")), OsErrExists);
    EXPECT_EQ(ReadBytes(dir / "a"), "A");
    EXPECT_EQ(ReadBytes(dir / "b"), "B");
    EXPECT_EQ(OsRenameNoReplace(U8(dir / "a"), U8(dir / "c")), 0);
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(OsRenameReplace(U8(dir / "c"), U8(dir / "b")), 0);
    EXPECT_EQ(ReadBytes(dir / "b"), "A");
    EXPECT_EQ(OsRenameReplace(U8(dir / "c"), U8(dir / "b")), OsErrNotFound);
    EXPECT_EQ(OsRenameNoReplace(U8(dir / "b"), U8(dir / "no" / "b")), OsErrPathNotFound);
    EXPECT_EQ(OsDelete(U8(dir / "c")), OsErrNotFound);
}

TEST(WindowsFiles, ExclusiveCreateNeverOpensAnExistingFile)
{
    ScratchDir dir;
    WriteBytes(dir / "taken", "keep");
    OsHandle handle = NoOsHandle;
    EXPECT_EQ(OsCreateExclusive(U8(dir / "taken"), handle), OsErrExists);
    EXPECT_EQ(handle, NoOsHandle);
    EXPECT_EQ(ReadBytes(dir / "taken"), "keep");
    ASSERT_EQ(OsCreateExclusive(U8(dir / "new"), handle), 0);
    EXPECT_EQ(OsWrite(handle, "xy", 2), 0);
    EXPECT_EQ(OsSync(handle), 0);
    EXPECT_EQ(OsClose(handle), 0);
    EXPECT_EQ(ReadBytes(dir / "new"), "xy");
}

TEST(WindowsFiles, AppendWritesAtTheEndAfterReadsAndCuts)
{
    ScratchDir dir;
    WriteBytes(dir / "log", "one\r\n\x1A\x1A");
    OsHandle held = NoOsHandle;
    ASSERT_EQ(OsOpenDirectory(U8(dir.Path), held), 0);
    OsHandle handle = NoOsHandle;
    ASSERT_EQ(OsOpenAppendAt(held, "log", false, handle), 0);
    char tail[8] = {};
    std::size_t got = 0;
    EXPECT_EQ(OsReadAt(handle, 3, tail, sizeof tail, got), 0);
    EXPECT_EQ(std::string(tail, got), "\r\n\x1A\x1A");
    EXPECT_EQ(OsTruncate(handle, 5), 0);
    EXPECT_EQ(OsWrite(handle, "two\r\n", 5), 0);
    // Another writer adds to the file meanwhile: the next append still goes after it.
    HANDLE other = CreateFileW((dir.Path / "log").wstring().c_str(), FILE_APPEND_DATA,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    WriteFile(other, "mid\r\n", 5, &done, nullptr);
    CloseHandle(other);
    EXPECT_EQ(OsWrite(handle, "end\r\n", 5), 0);
    EXPECT_EQ(OsClose(handle), 0);
    EXPECT_EQ(ReadBytes(dir / "log"), "one\r\ntwo\r\nmid\r\nend\r\n");
    EXPECT_EQ(OsOpenAppendAt(held, "missing", false, handle), OsErrNotFound);
    ASSERT_EQ(OsOpenAppendAt(held, "missing", true, handle), 0);
    EXPECT_EQ(OsClose(handle), 0);
    EXPECT_TRUE(fs::exists(dir / "missing"));
    EXPECT_EQ(OsClose(held), 0);
}

// The log is opened relative to its held directory: made only when nothing stands
// at its name, continued at its end otherwise, and its number of names is known.
TEST(WindowsFiles, AppendInAHeldDirectoryCreatesOnlyWhatIsMissing)
{
    ScratchDir dir;
    fs::create_directory(dir / "sub");
    OsHandle held = NoOsHandle;
    ASSERT_EQ(OsOpenDirectory(U8(dir.Path), held), 0);
    OsHandle handle = NoOsHandle;
    EXPECT_EQ(OsOpenAppendAt(held, "log", false, handle), OsErrNotFound);
    EXPECT_FALSE(fs::exists(dir / "log"));
    ASSERT_EQ(OsOpenAppendAt(held, "log", true, handle), 0);
    EXPECT_EQ(OsWrite(handle, "one\r\n", 5), 0);
    EXPECT_EQ(OsClose(handle), 0);
    EXPECT_EQ(OsOpenAppendAt(held, "log", true, handle), OsErrExists);
    ASSERT_EQ(OsOpenAppendAt(held, "log", false, handle), 0);
    EXPECT_EQ(OsWrite(handle, "two\r\n", 5), 0);
    OsFileInfo info;
    ASSERT_EQ(OsHandleInfo(handle, info), 0);
    EXPECT_TRUE(info.IsRegular);
    EXPECT_EQ(info.Links, 1u);
    EXPECT_EQ(OsClose(handle), 0);
    EXPECT_EQ(ReadBytes(dir / "log"), "one\r\ntwo\r\n");
    ASSERT_TRUE(
        CreateHardLinkW((dir.Path / "second").wstring().c_str(), (dir.Path / "log").wstring().c_str(), nullptr));
    ASSERT_EQ(OsOpenAppendAt(held, "log", false, handle), 0);
    ASSERT_EQ(OsHandleInfo(handle, info), 0);
    EXPECT_EQ(info.Links, 2u);
    EXPECT_EQ(OsClose(handle), 0);
    EXPECT_NE(OsOpenAppendAt(held, "sub", false, handle), 0);
    EXPECT_EQ(OsClose(held), 0);
}

TEST(WindowsFiles, DirectoriesAndDevicesAreNoRegularFiles)
{
    ScratchDir dir;
    fs::create_directory(dir / "sub");
    WriteBytes(dir / "file", "x");
    OsFileInfo info;
    ASSERT_EQ(OsPathInfo(U8(dir / "file"), info), 0);
    EXPECT_TRUE(info.IsRegular);
    EXPECT_EQ(info.Size, 1u);
    ASSERT_EQ(OsPathInfo(U8(dir / "sub"), info), 0);
    EXPECT_FALSE(info.IsRegular);
    ASSERT_EQ(OsEntryInfo(U8(dir / "sub"), info), 0);
    EXPECT_FALSE(info.IsRegular);
    OsHandle handle = NoOsHandle;
    EXPECT_EQ(OsOpenReadNoFollow(U8(dir / "sub"), handle), OsErrAccess);
    EXPECT_EQ(OsPathInfo(U8(dir / "none"), info), OsErrNotFound);
    EXPECT_EQ(OsPathInfo(U8(dir / "none" / "x"), info), OsErrPathNotFound);
    // The null device answers but is no file: it is never opened for reading.
    info.IsRegular = true;
    if (OsPathInfo("NUL", info) == 0) {
        EXPECT_FALSE(info.IsRegular);
    }
    EXPECT_EQ(OsOpenReadNoFollow("NUL", handle), OsErrAccess);
}

TEST(WindowsFiles, ReadOnlyFilesAreReplacedAndDeletedAndTheAttributeKept)
{
    ScratchDir dir;
    WriteBytes(dir / "target", "old");
    WriteBytes(dir / "held", "held");
    ASSERT_TRUE(SetFileAttributesW((dir.Path / "target").wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    OsFileInfo info;
    ASSERT_EQ(OsPathInfo(U8(dir / "target"), info), 0);
    EXPECT_EQ(info.Mode & FILE_ATTRIBUTE_READONLY, static_cast<std::uint32_t>(FILE_ATTRIBUTE_READONLY));

    // A new file takes the attribute over and can still be written through its handle.
    OsHandle handle = NoOsHandle;
    ASSERT_EQ(OsCreateExclusive(U8(dir / "new"), handle), 0);
    EXPECT_EQ(OsSetOwnerAndMode(handle, info), 0);
    EXPECT_EQ(OsWrite(handle, "new", 3), 0);
    EXPECT_EQ(OsClose(handle), 0);
    EXPECT_NE(GetFileAttributesW((dir.Path / "new").wstring().c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

    EXPECT_EQ(OsRenameReplace(U8(dir / "new"), U8(dir / "target")), 0);
    EXPECT_EQ(ReadBytes(dir / "target"), "new");
    EXPECT_NE(GetFileAttributesW((dir.Path / "target").wstring().c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(OsRenameReplace(U8(dir / "held"), U8(dir / "target")), 0);
    EXPECT_EQ(ReadBytes(dir / "target"), "held");
    ASSERT_TRUE(SetFileAttributesW((dir.Path / "target").wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(OsDelete(U8(dir / "target")), 0);
    EXPECT_FALSE(fs::exists(dir / "target"));
}

TEST(WindowsFiles, FileThatIsStillOpenIsReplacedByMovingItAside)
{
    ScratchDir dir;
    WriteBytes(dir / "copy", "copy");
    WriteBytes(dir / "held", "held");
    // Opened as the program opens the copy it reads.
    HANDLE reader = CreateFileW((dir.Path / "copy").wstring().c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileAttributesW((dir.Path / "copy").wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ReplaceMovingAside((dir.Path / "held").wstring(), (dir.Path / "copy").wstring()), 0);
    char bytes[8] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(reader, bytes, sizeof bytes, &got, nullptr));
    EXPECT_EQ(std::string(bytes, got), "copy");  // the reader still sees its file
    CloseHandle(reader);
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(dir.Path))
        contents[entry.path().filename().string()] = ReadBytes(entry.path());
    EXPECT_EQ(contents, (std::map<std::string, std::string>{{"copy", "held"}}));

    // A source that is not there leaves the destination where it was.
    EXPECT_EQ(ReplaceMovingAside((dir.Path / "none").wstring(), (dir.Path / "copy").wstring()), OsErrNotFound);
    EXPECT_EQ(ReadBytes(dir / "copy"), "held");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path), fs::directory_iterator()), 1);
}

namespace {

// The access list of a file, as text, and whether it takes rules from its directory.
bool AccessListOf(HANDLE file, std::wstring& text, bool& isProtected)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    LPWSTR shown = nullptr;
    bool ok = ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                                   DACL_SECURITY_INFORMATION, &shown, nullptr) != 0;
    if (ok) {
        text = shown;
        LocalFree(shown);
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    isProtected = (control & SE_DACL_PROTECTED) != 0;
    LocalFree(descriptor);
    return ok;
}

}  // namespace

// A file that only its owner may read: the new file made for it gets the same access
// list from the original's handle, not what the directory would hand down.
TEST(WindowsFiles, ANewFileGetsTheAccessListOfTheOriginal)
{
    ScratchDir dir;
    WriteBytes(dir / "private", "secret");
    // Owner only, and nothing from the directory.
    PSECURITY_DESCRIPTOR wanted = nullptr;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &wanted, nullptr));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL ownerOnly = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(wanted, &present, &ownerOnly, &defaulted));
    std::wstring path = (dir.Path / "private").wstring();
    DWORD set = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      ownerOnly, nullptr);
    LocalFree(wanted);
    if (set != ERROR_SUCCESS)
        GTEST_SKIP() << "this file system keeps no access lists (error " << set << ")";
    OsHandle original = NoOsHandle;
    ASSERT_EQ(OsOpenReadNoFollow(U8(dir / "private"), original), 0);
    std::wstring before;
    bool protectedBefore = false;
    // Some file systems take a list and keep none.
    if (!AccessListOf(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(original)), before, protectedBefore) ||
        !protectedBefore) {
        OsClose(original);
        GTEST_SKIP() << "the access list set is not read back here: " << std::string(before.begin(), before.end());
    }

    OsFileInfo info;
    ASSERT_EQ(OsHandleInfo(original, info), 0);
    OsHandle made = NoOsHandle;
    ASSERT_EQ(OsCreateExclusive(U8(dir / "new"), made), 0);
    EXPECT_EQ(OsGiveRights(original, made, info), 0);
    std::wstring after;
    bool protectedAfter = false;
    ASSERT_TRUE(AccessListOf(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(made)), after, protectedAfter));
    EXPECT_EQ(std::string(after.begin(), after.end()), std::string(before.begin(), before.end()));
    EXPECT_TRUE(protectedAfter);
    EXPECT_EQ(OsClose(made), 0);
    EXPECT_EQ(OsClose(original), 0);
}

// The hold name as a second name of the open target, under a lock that a second
// handle of the file cannot take; the name can be removed again, the target stays.
TEST(WindowsFiles, TheHoldNameIsASecondNameUnderALock)
{
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", "a\r\n");
    OsHandle folder = NoOsHandle;
    ASSERT_EQ(OsOpenDirectory(U8(dir.Path) + "\\", folder), 0);
    OsHandle target = NoOsHandle;
    OsFileInfo opened;
    ASSERT_EQ(OsOpenReadAt(folder, "DATA.TXT", target, opened), 0);
    EXPECT_EQ(OsLockFile(target), 0);
    OsHandle other = NoOsHandle;
    ASSERT_EQ(OsOpenReadAt(folder, "DATA.TXT", other, opened), 0);
    EXPECT_EQ(OsLockFile(other), OsErrLocked);
    ASSERT_EQ(OsLinkAt(folder, "DATA.TXT", "DATA.GET"), 0);
    EXPECT_EQ(OsLinkAt(folder, "DATA.TXT", "DATA.GET"), OsErrExists);
    OsFileInfo first;
    OsFileInfo second;
    ASSERT_EQ(OsHandleInfo(target, first), 0);
    ASSERT_EQ(OsEntryInfoAt(folder, "DATA.GET", second), 0);
    EXPECT_EQ(first.Inode, second.Inode);
    EXPECT_EQ(first.Device, second.Device);
    // The name is gone at once, although the file is still open, and it can be
    // taken again; whatever the removal left goes with the last handle.
    EXPECT_EQ(OsDeleteAt(folder, "DATA.GET"), 0);
    EXPECT_FALSE(fs::exists(dir / "DATA.GET"));
    EXPECT_EQ(OsLinkAt(folder, "DATA.TXT", "DATA.GET"), 0);
    EXPECT_EQ(OsDeleteAt(folder, "DATA.GET"), 0);
    EXPECT_EQ(OsDeleteAt(folder, "DATA.GET"), OsErrNotFound);
    EXPECT_EQ(OsClose(other), 0);
    EXPECT_EQ(OsClose(target), 0);
    EXPECT_EQ(OsClose(folder), 0);
    EXPECT_EQ(ReadBytes(dir / "DATA.TXT"), "a\r\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"DATA.TXT"}));
}
