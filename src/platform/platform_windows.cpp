// The Windows side of the platform layer. Every name and parameter is UTF-8 inside
// the program and UTF-16 towards the system, so that the wide-character calls are
// used throughout and no code page ever changes a byte of a name.
#include "platform/platform.h"

#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "platform/windows_rules.h"

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attributes that a new file takes over from the file it replaces.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
constexpr DWORD Chunk = 1u << 20;

std::vector<std::string> Params;
std::atomic<bool> InterruptSeen{false};
// The path of each directory opened by OsOpenDirectory, with its last separator.
// Steps in it go by that path, while the open handle keeps the directory from
// being renamed or removed.
std::map<OsHandle, std::string> DirectoryPaths;

DWORD LastSystemError = 0;  // the last failure that LastError mapped, for its text

int LastError()
{
    DWORD code = GetLastError();
    if (code != ERROR_SUCCESS)
        LastSystemError = code;
    return WindowsErrorNumber(code);
}

HANDLE Native(OsHandle handle) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle)); }

OsHandle Wrapped(HANDLE handle) { return static_cast<OsHandle>(reinterpret_cast<std::intptr_t>(handle)); }

std::uint64_t Join(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

void FillInfo(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& found, OsFileInfo& info)
{
    info.IsRegular = GetFileType(handle) == FILE_TYPE_DISK && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    info.IsLink = false;  // see OsEntryInfo
    info.Mode = found.dwFileAttributes & KeptAttributes;
    info.Owner = 0;
    info.Group = 0;
    info.Device = found.dwVolumeSerialNumber;
    info.Inode = Join(found.nFileIndexHigh, found.nFileIndexLow);
    info.Size = Join(found.nFileSizeHigh, found.nFileSizeLow);
    info.Links = found.nNumberOfLinks;
}

// Opens a file of the disk; a console, a pipe or another device is refused, so that
// nothing waits for input from one.
int OpenFile(const std::string& path, DWORD access, DWORD disposition, OsHandle& handle)
{
    handle = NoOsHandle;
    HANDLE opened = CreateFileW(WideText(path).c_str(), access, ShareAll, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return LastError();
    if (GetFileType(opened) != FILE_TYPE_DISK) {
        CloseHandle(opened);
        return OsErrAccess;
    }
    handle = Wrapped(opened);
    return 0;
}

// Another program that has a file open (a virus scanner, an indexer, a backup
// agent, an editor) refuses an open, a rename or a delete of it while it holds it,
// mostly for some milliseconds. Such a step is tried again with growing waits, for
// at most this long in all, and no more once the run is interrupted.
constexpr ULONGLONG HeldFileWait = 2000;  // milliseconds
constexpr DWORD LongestNap = 200;

// Whether a step on path (or on other, the second name of a rename) failed because
// another program holds the file: a sharing or lock violation, or access denied on
// a file that is there (Windows denies the rename over, or the delete of, a file
// that is held without sharing its deletion). A directory is never held that way.
bool HeldElsewhere(DWORD err, const std::wstring& path, const std::wstring& other)
{
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
        return true;
    if (err != ERROR_ACCESS_DENIED)
        return false;
    for (const std::wstring* name : {&path, &other}) {
        DWORD attributes = name->empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(name->c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return true;
    }
    return false;
}

// Runs step, which returns a Windows error code, until it is done, fails for another
// reason than a hold of another program, or the time for holds is up.
template <typename Step>
DWORD WhileHeld(const std::wstring& path, const std::wstring& other, Step step)
{
    ULONGLONG start = GetTickCount64();
    DWORD nap = 1;
    for (;;) {
        DWORD err = step();
        if (err == ERROR_SUCCESS || !HeldElsewhere(err, path, other) || OsInterruptPending())
            return err;
        ULONGLONG spent = GetTickCount64() - start;
        if (spent >= HeldFileWait)
            return err;
        Sleep(static_cast<DWORD>(std::min<ULONGLONG>(nap, HeldFileWait - spent)));
        nap = std::min(nap * 2, LongestNap);
    }
}

DWORD Done(BOOL ok) { return ok ? ERROR_SUCCESS : GetLastError(); }

// Opens path (shared for everything), waiting out another program's hold for a
// while; failed is the error when the handle is invalid.
HANDLE OpenWhileHeld(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags, DWORD& failed)
{
    HANDLE opened = INVALID_HANDLE_VALUE;
    failed = WhileHeld(path, std::wstring(), [&] {
        opened = CreateFileW(path.c_str(), access, ShareAll, nullptr, disposition, flags, nullptr);
        return Done(opened != INVALID_HANDLE_VALUE);
    });
    return opened;
}

// The attributes of an open file, read and set through its handle, never by name.
bool HandleAttributes(HANDLE file, DWORD& attributes)
{
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        return false;
    attributes = basic.FileAttributes;
    return true;
}

bool SetHandleAttributes(HANDLE file, DWORD attributes)
{
    constexpr DWORD Settable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                               FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO basic{};  // zero times: left as they are
    basic.FileAttributes = (attributes & Settable) != 0 ? attributes & Settable : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

// A read-only file cannot be replaced or deleted on Windows. The program edits a
// read-only file like any other (its new contents are read-only again), so the
// attribute is taken off for the one step and put back afterwards, both through one
// handle of the file: the file keeps it under every other name it has, the hold
// name and so the backup among them. Where that handle cannot be had, the
// attributes stay as they are and the step fails as it did.
template <typename Step>
DWORD WithoutReadOnly(const std::wstring& path, Step step)
{
    DWORD err = step();
    if (err != ERROR_ACCESS_DENIED)
        return err;
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, ShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return err;
    DWORD attributes = 0;
    if (HandleAttributes(file, attributes) && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        SetHandleAttributes(file, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
        err = step();
        SetHandleAttributes(file, attributes);
    }
    CloseHandle(file);
    return err;
}

// The full path of a name as the system makes it: the current directory or drive
// in front, and trailing dots and blanks of the last name taken off.
std::wstring FullPath(const std::wstring& path)
{
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return std::wstring();
    std::wstring full(size, L'\0');
    DWORD got = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (got == 0 || got >= size)
        return std::wstring();
    full.resize(got);
    return full;
}

// Where the system keeps the file open at file: every link on the way followed,
// each name in its long form, on the drive that really holds it.
bool FinalPath(HANDLE file, std::wstring& path)
{
    DWORD size = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
    if (size == 0)
        return false;
    path.assign(size, L'\0');
    DWORD got = GetFinalPathNameByHandleW(file, path.data(), size, FILE_NAME_NORMALIZED);
    if (got == 0 || got >= size)
        return false;
    path.resize(got);
    return true;
}

// The final path that the entry at path has if it is no link: the final path of
// its directory and the entry's own long name, as the directory lists it.
bool EntryFinalPath(const std::wstring& path, std::wstring& where)
{
    std::wstring full = FullPath(path);
    std::size_t cut = full.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut + 1 == full.size())
        return false;
    HANDLE directory = CreateFileW(full.substr(0, cut + 1).c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE)
        return false;
    bool found = FinalPath(directory, where);
    CloseHandle(directory);
    WIN32_FIND_DATAW entry{};
    HANDLE search = found ? FindFirstFileW(full.c_str(), &entry) : INVALID_HANDLE_VALUE;
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    if (where.empty() || where.back() != L'\\')
        where += L'\\';
    where += entry.cFileName;
    return true;
}

// Whether the file open at file, opened by path without following a link, is
// somewhere else than the entry at path: then the entry is a link that the system
// followed without marking it (Wine does so with a link made outside it). Where a
// final path cannot be had, this cannot be told, and the entry counts as the file.
bool LeadsElsewhere(HANDLE file, const std::wstring& path)
{
    std::wstring opened;
    std::wstring entry;
    if (!FinalPath(file, opened) || !EntryFinalPath(path, entry))
        return false;
    return CompareStringOrdinal(opened.c_str(), static_cast<int>(opened.size()), entry.c_str(),
                                static_cast<int>(entry.size()), TRUE) != CSTR_EQUAL;
}

// Information about a path without reading it: an open for attributes only is
// never refused for sharing and never waits on a device.
int PathInfo(const std::string& path, DWORD flags, OsFileInfo& info)
{
    std::wstring name = WideText(path);
    HANDLE opened = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return LastError();
    BY_HANDLE_FILE_INFORMATION found{};
    int result = 0;
    if (GetFileInformationByHandle(opened, &found)) {
        FillInfo(opened, found, info);
        FILE_ATTRIBUTE_TAG_INFO tag{};
        bool entry = (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
        if (entry && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            GetFileInformationByHandleEx(opened, FileAttributeTagInfo, &tag, sizeof tag))
            info.IsLink = tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT;
        if (entry && !info.IsLink)
            info.IsLink = LeadsElsewhere(opened, name);
    }
    else if (GetFileType(opened) != FILE_TYPE_DISK)
        info = OsFileInfo{};  // a device: exists, and is no regular file
    else
        result = LastError();
    CloseHandle(opened);
    return result;
}

// A disposition that the system's headers describe only for newer systems.
constexpr auto DispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD DispositionDelete = 0x1;
constexpr DWORD DispositionPosixSemantics = 0x2;
constexpr DWORD DispositionIgnoreReadOnly = 0x10;
struct DispositionEx {
    DWORD Flags;
};

bool NameIsGone(const std::wstring& path)
{
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return false;
    DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

// The name goes at once, while the file stays open under its other names.
DWORD DeleteNameAtOnce(HANDLE file, const std::wstring& path)
{
    DispositionEx dispose{DispositionDelete | DispositionPosixSemantics | DispositionIgnoreReadOnly};
    if (!SetFileInformationByHandle(file, DispositionInfoEx, &dispose, sizeof dispose))
        return GetLastError();
    if (NameIsGone(path))
        return ERROR_SUCCESS;
    // Taken as an ordinary delete, which would keep the name: undone.
    FILE_DISPOSITION_INFO keep{};
    keep.DeleteFile = FALSE;
    SetFileInformationByHandle(file, FileDispositionInfo, &keep, sizeof keep);
    return ERROR_NOT_SUPPORTED;
}

DWORD RenameOpenFile(HANDLE file, const std::wstring& to)
{
    std::wstring full = FullPath(to);
    if (full.empty())
        return GetLastError();
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + full.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(full.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, full.c_str(), (full.size() + 1) * sizeof(wchar_t));
    return Done(SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())));
}

// Marks the open file for deletion when its last handle is closed; a read-only
// file loses the attribute for the step and gets it back, for its other names.
DWORD DeleteOnClose(HANDLE file)
{
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    DWORD err = Done(SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose));
    DWORD attributes = 0;
    if (err != ERROR_ACCESS_DENIED || !HandleAttributes(file, attributes) ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        !SetHandleAttributes(file, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
        return err;
    err = Done(SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose));
    SetHandleAttributes(file, attributes);
    return err;
}

// Without a delete that takes the name at once, the name is moved through the
// handle to a free name beside it, which goes when the file's last handle does.
DWORD DeleteMovingAside(HANDLE file, const std::wstring& path)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::wstring aside =
            path + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt) + L".del";
        if (GetFileAttributesW(aside.c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        DWORD err = RenameOpenFile(file, aside);
        if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
            continue;
        if (err != ERROR_SUCCESS)
            return err;
        // A rename onto another name of the same file can succeed and change nothing.
        if (!NameIsGone(path))
            continue;
        err = DeleteOnClose(file);
        if (err != ERROR_SUCCESS)
            RenameOpenFile(file, path);
        return err;
    }
    return ERROR_FILE_EXISTS;
}

// Removes one name of a file so that the name is gone when this returns, though the
// file may still be open (the run's own handle of the target, for one): Windows
// otherwise only marks an open file for deletion and keeps its name until the last
// handle is closed. The file keeps its attributes under its other names.
DWORD RemoveName(const std::wstring& path)
{
    constexpr DWORD Flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
    HANDLE file = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, ShareAll, nullptr,
                              OPEN_EXISTING, Flags, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        file =
            CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING, Flags, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD err = DeleteNameAtOnce(file, path);
    if (err != ERROR_SUCCESS)
        err = DeleteMovingAside(file, path);
    CloseHandle(file);
    return err;
}

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    InterruptSeen.store(true);
    // On a closed console window the system ends the process as soon as this
    // returns; waiting here gives the run its few seconds to put the file back.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(10000);
    return TRUE;
}

int WriteAll(HANDLE handle, const char* data, std::size_t size)
{
    while (size > 0) {
        DWORD want = size > Chunk ? Chunk : static_cast<DWORD>(size);
        DWORD done = 0;
        if (!WriteFile(handle, data, want, &done, nullptr))
            return LastError();
        if (done == 0)
            return OsErrDiskFull;
        data += done;
        size -= done;
    }
    return 0;
}

// The console shows UTF-16; a file or pipe gets the bytes as they are.
int WriteStandard(DWORD which, const char* data, std::size_t size)
{
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return 6;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        std::wstring text = WideText(std::string(data, size));
        DWORD done = 0;
        return WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) ? 0 : LastError();
    }
    return WriteAll(handle, data, size);
}

}  // namespace

std::wstring WideText(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string Utf8Text(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    return bytes;
}

std::vector<std::string> SplitCommandLine(const std::wstring& line)
{
    std::size_t at = 0;
    std::size_t size = line.size();
    if (size > 0 && line[0] == L'"') {
        at = 1;
        while (at < size && line[at] != L'"')
            ++at;
        if (at < size)
            ++at;
    } else {
        while (at < size && line[at] != L' ' && line[at] != L'\t')
            ++at;
    }
    std::vector<std::string> words;
    for (;;) {
        while (at < size && line[at] <= L' ')
            ++at;
        if (at == size)
            return words;
        std::size_t start = at;
        while (at < size && line[at] > L' ')
            ++at;
        words.push_back(Utf8Text(line.substr(start, at - start)));
    }
}

int WindowsErrorNumber(unsigned long code)
{
    switch (code) {
    case ERROR_SUCCESS: return 0;
    // The codes that the file system has always had keep their numbers.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_ACCESS:
    case ERROR_INVALID_DRIVE:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NOT_SAME_DEVICE:
    case ERROR_NO_MORE_FILES: return static_cast<int>(code);
    // A name that cannot be one, or a network path that is not there.
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return OsErrPathNotFound;
    // Another program holds the file.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_DELETE_PENDING:
    case ERROR_CANT_ACCESS_FILE: return OsErrAccess;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return OsErrExists;
    case ERROR_HANDLE_EOF: return 100;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: return OsErrDiskFull;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return 203;
    default:
        // The device errors, write-protected (19) to general failure (31), are
        // numbered from 150 up in the same order.
        if (code >= ERROR_WRITE_PROTECT && code <= ERROR_GEN_FAILURE)
            return 150 + static_cast<int>(code - ERROR_WRITE_PROTECT);
        return OsErrGeneral;
    }
}

const char* const OsConsoleLineEnd = "\r\n";
const char* const OsQuotingHelp =
    "Quotation marks are ordinary characters: every blank ends a parameter.\n";

void OsStartRun()
{
    // No message box for a drive that is not ready: the error comes back as a result.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool OsInterruptPending() { return InterruptSeen.load(); }

void OsExit(int code) { ExitProcess(static_cast<UINT>(code)); }

// The parameters come from the raw command line, split by the program's own rule,
// whatever the runtime made of it.
void OsSetParams(int, char**) { Params = SplitCommandLine(GetCommandLineW()); }

int OsParamCount() { return static_cast<int>(Params.size()); }

std::string OsParam(int position)
{
    if (position < 1 || position > OsParamCount())
        return std::string();
    return Params[static_cast<std::size_t>(position - 1)];
}

// With the rights to set the new file's owner and access list, and without them
// where the process may not set an owner.
int OsCreateExclusive(const std::string& path, OsHandle& handle)
{
    int err = OpenFile(path, GENERIC_READ | GENERIC_WRITE | WRITE_DAC | WRITE_OWNER, CREATE_NEW, handle);
    if (err == OsErrAccess)
        err = OpenFile(path, GENERIC_READ | GENERIC_WRITE | WRITE_DAC, CREATE_NEW, handle);
    return err;
}

int OsClose(OsHandle handle) { return CloseHandle(Native(handle)) ? 0 : LastError(); }

// Windows opens no name relative to a handle: the held directory's present path,
// which follows the directory wherever it is moved, stands in front of the name. A
// link or junction at the name is opened as itself and refused, never followed.
int OsOpenAppendAt(OsHandle directory, const std::string& name, bool create, OsHandle& handle)
{
    handle = NoOsHandle;
    std::wstring path;
    if (!FinalPath(Native(directory), path))
        return LastError();
    path += L"\\" + WideText(name);
    DWORD err = ERROR_SUCCESS;
    HANDLE opened = OpenWhileHeld(path, GENERIC_READ | FILE_APPEND_DATA, create ? CREATE_NEW : OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, err);
    if (opened == INVALID_HANDLE_VALUE)
        return WindowsErrorNumber(err);
    BY_HANDLE_FILE_INFORMATION found{};
    int result = 0;
    if (GetFileType(opened) != FILE_TYPE_DISK)
        result = OsErrAccess;
    else if (!GetFileInformationByHandle(opened, &found))
        result = LastError();
    else if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || LeadsElsewhere(opened, path))
        result = OsErrIsLink;
    if (result != 0) {
        CloseHandle(opened);
        return result;
    }
    handle = Wrapped(opened);
    return 0;
}

int OsRead(OsHandle handle, char* buffer, std::size_t size, std::size_t& got)
{
    got = 0;
    DWORD want = size > Chunk ? Chunk : static_cast<DWORD>(size);
    DWORD done = 0;
    if (!ReadFile(Native(handle), buffer, want, &done, nullptr)) {
        DWORD err = GetLastError();
        if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE)
            return 0;
        return WindowsErrorNumber(err);
    }
    got = done;
    return 0;
}

// Reads at an offset and leaves the position of the handle where it was.
int OsReadAt(OsHandle handle, std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got)
{
    got = 0;
    HANDLE file = Native(handle);
    LARGE_INTEGER here{};
    LARGE_INTEGER none{};
    if (!SetFilePointerEx(file, none, &here, FILE_CURRENT))
        return LastError();
    int result = 0;
    while (got < size) {
        std::uint64_t at = offset + got;
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        std::size_t left = size - got;
        DWORD want = left > Chunk ? Chunk : static_cast<DWORD>(left);
        DWORD done = 0;
        if (!ReadFile(file, buffer + got, want, &done, &where)) {
            if (GetLastError() != ERROR_HANDLE_EOF)
                result = LastError();
            break;
        }
        if (done == 0)
            break;
        got += done;
    }
    SetFilePointerEx(file, here, nullptr, FILE_BEGIN);
    return result;
}

int OsWrite(OsHandle handle, const char* data, std::size_t size) { return WriteAll(Native(handle), data, size); }

int OsTruncate(OsHandle handle, std::uint64_t size)
{
    // An append handle has no right to cut the file: a second handle with it does it.
    HANDLE file = ReOpenFile(Native(handle), GENERIC_WRITE, ShareAll, 0);
    bool own = file != INVALID_HANDLE_VALUE;
    if (!own)
        file = Native(handle);
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    int result = SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) ? 0 : LastError();
    if (own)
        CloseHandle(file);
    return result;
}

int OsSync(OsHandle handle) { return FlushFileBuffers(Native(handle)) ? 0 : LastError(); }

int OsHandleInfo(OsHandle handle, OsFileInfo& info)
{
    BY_HANDLE_FILE_INFORMATION found{};
    if (!GetFileInformationByHandle(Native(handle), &found))
        return LastError();
    FillInfo(Native(handle), found, info);
    return 0;
}

// Windows has no permission bits to copy: the read-only, hidden and system
// attributes of the original are kept (its owner and access list: OsGiveRights).
int OsSetOwnerAndMode(OsHandle handle, const OsFileInfo& info)
{
    FILE_BASIC_INFO basic{};  // zero times: left as they are
    basic.FileAttributes = info.Mode | FILE_ATTRIBUTE_ARCHIVE;
    return SetFileInformationByHandle(Native(handle), FileBasicInfo, &basic, sizeof basic) ? 0 : LastError();
}

int OsCopyBytes(OsHandle from, OsHandle to, std::uint64_t size)
{
    std::vector<char> buffer(Chunk);
    while (size > 0) {
        std::size_t want = size > Chunk ? Chunk : static_cast<std::size_t>(size);
        std::size_t got = 0;
        if (int err = OsRead(from, buffer.data(), want, got))
            return err;
        if (got == 0)
            return OsErrGeneral;  // the source ended early
        if (int err = OsWrite(to, buffer.data(), got))
            return err;
        size -= got;
    }
    return 0;
}

// Windows starts no write-back of a part of a file on request; its cache writes
// out by itself, and the flush at the end waits for the rest.
void OsStartWriteBack(OsHandle, std::uint64_t, std::uint64_t) {}

// Block cloning exists only on ReFS: the new file is always written.
int OsShareBlocks(OsHandle, OsHandle, std::uint64_t, std::uint64_t, std::uint64_t& shared)
{
    shared = 0;
    return OsErrGeneral;
}

int OsPathInfo(const std::string& path, OsFileInfo& info) { return PathInfo(path, 0, info); }

// The entry itself, a symbolic link or junction included (it then exists even when
// it points nowhere).
int OsEntryInfo(const std::string& path, OsFileInfo& info)
{
    return PathInfo(path, FILE_FLAG_OPEN_REPARSE_POINT, info);
}

// A rename that may not replace is a test of the name and then the move on some
// systems, so two programs could both move onto a name that was free. Creating the
// name is one step that only one of them can win; the move then replaces only that
// empty claim.
int OsRenameNoReplace(const std::string& from, const std::string& to)
{
    std::wstring source = WideText(from);
    std::wstring destination = WideText(to);
    HANDLE claim = CreateFileW(destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (claim == INVALID_HANDLE_VALUE)
        return LastError();
    CloseHandle(claim);
    // Another program that looks at either name holds it open for a moment, and an
    // open file cannot be replaced: such a refusal is waited out.
    DWORD err = WhileHeld(source, destination, [&] {
        return Done(
            MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    });
    if (err != ERROR_SUCCESS)
        DeleteFileW(destination.c_str());
    return WindowsErrorNumber(err);
}

namespace {

DWORD MoveAsideAndReplace(const std::wstring& source, const std::wstring& destination)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::wstring aside = destination + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(attempt) + L".old";
        if (!MoveFileExW(destination.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
            DWORD err = GetLastError();
            if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
                continue;
            return err;
        }
        if (!MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_WRITE_THROUGH)) {
            DWORD err = GetLastError();
            MoveFileExW(aside.c_str(), destination.c_str(), MOVEFILE_WRITE_THROUGH);
            return err;
        }
        // Still open, the file goes when its last handle is closed.
        RemoveName(aside);
        return ERROR_SUCCESS;
    }
    return ERROR_GEN_FAILURE;
}

}  // namespace

int ReplaceMovingAside(const std::wstring& source, const std::wstring& destination)
{
    DWORD err = MoveAsideAndReplace(source, destination);
    return err == ERROR_GEN_FAILURE ? OsErrGeneral : WindowsErrorNumber(err);
}

namespace {

// The long form of a name that exists: a rename onto the short name of a file must
// replace that file (Wine makes a new file under the short name instead).
std::wstring LongName(const std::wstring& path)
{
    DWORD size = GetLongPathNameW(path.c_str(), nullptr, 0);
    if (size == 0)
        return path;
    std::wstring name(size, L'\0');
    DWORD got = GetLongPathNameW(path.c_str(), name.data(), size);
    if (got == 0 || got >= size)
        return path;
    name.resize(got);
    return name;
}

}  // namespace

int OsRenameReplace(const std::string& from, const std::string& to)
{
    std::wstring source = WideText(from);
    std::wstring destination = LongName(WideText(to));
    return WindowsErrorNumber(WhileHeld(source, destination, [&] {
        DWORD err = WithoutReadOnly(destination, [&] {
            return Done(
                MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
        });
        if (err == ERROR_ACCESS_DENIED && GetFileAttributesW(source.c_str()) != INVALID_FILE_ATTRIBUTES &&
            GetFileAttributesW(destination.c_str()) != INVALID_FILE_ATTRIBUTES)
            err = MoveAsideAndReplace(source, destination);
        return err;
    }));
}

int OsDelete(const std::string& path)
{
    std::wstring name = WideText(path);
    return WindowsErrorNumber(WhileHeld(name, std::wstring(), [&] { return RemoveName(name); }));
}

namespace {

std::string InDirectory(OsHandle dir, const std::string& name)
{
    auto found = DirectoryPaths.find(dir);
    return found == DirectoryPaths.end() ? name : found->second + name;
}

}  // namespace

int OsOpenDirectory(const std::string& path, OsHandle& handle)
{
    handle = NoOsHandle;
    std::string where = path.empty() ? std::string(".") : path;
    // No sharing for deletion: while the run has it open, the directory keeps its name.
    HANDLE opened =
        CreateFileW(WideText(where).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return LastError();
    BY_HANDLE_FILE_INFORMATION found{};
    if (!GetFileInformationByHandle(opened, &found) || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(opened);
        return OsErrPathNotFound;
    }
    handle = Wrapped(opened);
    DirectoryPaths[handle] = path;
    return 0;
}

// The walk starts in the directory the name is in, opened as OsOpenDirectory opens
// it; only the last entry is walked.
int OsOpenWalkStart(const std::string& path, OsHandle& start, std::string& rest)
{
    std::size_t cut = path.size();
    while (cut > 0 && !OsIsSeparator(path[cut - 1]))
        --cut;
    rest = path.substr(cut);
    return OsOpenDirectory(path.substr(0, cut), start);
}

int OsOpenEntryAt(OsHandle dir, const std::string& name, OsHandle& entry, OsFileInfo& info)
{
    entry = NoOsHandle;
    std::string path = InDirectory(dir, name);
    std::wstring wide = WideText(path);
    DWORD failed = ERROR_SUCCESS;
    HANDLE opened = OpenWhileHeld(wide, FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, failed);
    if (opened == INVALID_HANDLE_VALUE)
        return WindowsErrorNumber(failed);
    BY_HANDLE_FILE_INFORMATION found{};
    if (GetFileInformationByHandle(opened, &found)) {
        FillInfo(opened, found, info);
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            GetFileInformationByHandleEx(opened, FileAttributeTagInfo, &tag, sizeof tag))
            info.IsLink = tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT;
        // A link that the system does not mark as one (Wine follows those made
        // outside it) is told by the final path of what was opened.
        if (!info.IsLink)
            info.IsLink = LeadsElsewhere(opened, wide);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            DirectoryPaths[Wrapped(opened)] = path + "\\";
    } else if (GetFileType(opened) != FILE_TYPE_DISK) {
        info = OsFileInfo{};  // a device: exists, and is no regular file
    } else {
        int err = LastError();
        CloseHandle(opened);
        return err;
    }
    entry = Wrapped(opened);
    return 0;
}

// Where a link points is not read on Windows: a run through a symbolic link, one
// that edits as well as one that finds lines, ends with a run-time error before
// anything is changed, so that the link is never replaced by a copy. The owner of
// a link is not known here (every owner shows as 0).
int OsReadLinkOf(OsHandle, std::string& text)
{
    text.clear();
    return WindowsErrorNumber(ERROR_NOT_A_REPARSE_POINT);
}

int OsOpenDirectoryFrom(OsHandle entry, OsHandle& dir)
{
    auto found = DirectoryPaths.find(entry);
    if (found == DirectoryPaths.end()) {
        dir = NoOsHandle;
        return OsErrPathNotFound;
    }
    return OsOpenDirectory(found->second, dir);
}

int OsEntryInfoAt(OsHandle dir, const std::string& name, OsFileInfo& info)
{
    return OsEntryInfo(InDirectory(dir, name), info);
}

// A last symbolic link or junction is opened as itself, and refused.
int OsOpenReadNoFollow(const std::string& path, OsHandle& handle)
{
    handle = NoOsHandle;
    std::wstring name = WideText(path);
    DWORD failed = ERROR_SUCCESS;
    HANDLE opened =
        OpenWhileHeld(name, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, failed);
    if (opened == INVALID_HANDLE_VALUE)
        return WindowsErrorNumber(failed);
    BY_HANDLE_FILE_INFORMATION found{};
    int err = 0;
    if (GetFileType(opened) != FILE_TYPE_DISK)
        err = OsErrAccess;
    else if (!GetFileInformationByHandle(opened, &found))
        err = LastError();
    else if ((found.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
             LeadsElsewhere(opened, name))
        err = OsErrAccess;
    if (err != 0) {
        CloseHandle(opened);
        return err;
    }
    handle = Wrapped(opened);
    return 0;
}

int OsOpenReadAt(OsHandle dir, const std::string& name, OsHandle& handle, OsFileInfo& info)
{
    if (int err = OsOpenReadNoFollow(InDirectory(dir, name), handle))
        return err;
    if (int err = OsHandleInfo(handle, info)) {
        OsClose(handle);
        handle = NoOsHandle;
        return err;
    }
    return 0;
}

int OsCreateExclusiveAt(OsHandle dir, const std::string& name, OsHandle& handle)
{
    return OsCreateExclusive(InDirectory(dir, name), handle);
}

int OsLinkAt(OsHandle dir, const std::string& from, const std::string& to)
{
    // A name of a file that another program holds without sharing its deletion could
    // be made but not removed again: such a file is refused before.
    std::wstring name = WideText(InDirectory(dir, from));
    DWORD err = ERROR_SUCCESS;
    HANDLE probe =
        OpenWhileHeld(name, DELETE, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, err);
    if (probe == INVALID_HANDLE_VALUE)
        return WindowsErrorNumber(err);
    CloseHandle(probe);
    if (CreateHardLinkW(WideText(InDirectory(dir, to)).c_str(), name.c_str(), nullptr))
        return 0;
    err = GetLastError();
    switch (err) {
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_TOO_MANY_LINKS:
    case ERROR_NOT_SAME_DEVICE: return OsErrNoLinks;
    default: return WindowsErrorNumber(err);
    }
}

int OsRenameNoReplaceAt(OsHandle dir, const std::string& from, const std::string& to)
{
    return OsRenameNoReplace(InDirectory(dir, from), InDirectory(dir, to));
}

int OsRenameReplaceAt(OsHandle dir, const std::string& from, const std::string& to)
{
    return OsRenameReplace(InDirectory(dir, from), InDirectory(dir, to));
}

int OsDeleteAt(OsHandle dir, const std::string& name) { return OsDelete(InDirectory(dir, name)); }

// Nothing to do: Windows cannot flush a directory for an ordinary user (a handle to
// a directory takes no FlushFileBuffers without administrator rights on the volume).
// Names are ordered by the file system's journal instead, which keeps every change
// of a name in the order it was made: each rename here is written through
// (MOVEFILE_WRITE_THROUGH), so that it, and every change before it (a second name
// made by CreateHardLinkW among them), is on disk once it returns; OsSync commits
// the journal with the file's data.
int OsSyncDirectoryHandle(OsHandle) { return 0; }

OsHandle OsStandardInput() { return Wrapped(GetStdHandle(STD_INPUT_HANDLE)); }

int OsListDirectory(OsHandle dir, std::vector<std::string>& names)
{
    names.clear();
    WIN32_FIND_DATAW found{};
    HANDLE listing = FindFirstFileExW(WideText(InDirectory(dir, "*")).c_str(), FindExInfoBasic, &found,
                                      FindExSearchNameMatch, nullptr, 0);
    if (listing == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : LastError();
    do {
        std::string name = Utf8Text(found.cFileName);
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileW(listing, &found));
    int err = GetLastError() == ERROR_NO_MORE_FILES ? 0 : LastError();
    FindClose(listing);
    return err;
}

// A lock on one byte far past any end of file: other runs can test it, and no
// reader of the file's bytes is ever stopped by it.
int OsLockFile(OsHandle handle)
{
    OVERLAPPED where{};
    where.Offset = 0xFFFFFFFEu;
    where.OffsetHigh = 0x7FFFFFFFu;
    if (LockFileEx(Native(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where))
        return 0;
    DWORD err = GetLastError();
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING)
        return OsErrLocked;
    if (err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION)
        return OsErrNoLocks;
    return WindowsErrorNumber(err);
}

int OsUnlockFile(OsHandle handle)
{
    OVERLAPPED where{};
    where.Offset = 0xFFFFFFFEu;
    where.OffsetHigh = 0x7FFFFFFFu;
    return UnlockFileEx(Native(handle), 0, 1, 0, &where) ? 0 : LastError();
}

int OsReopenRead(OsHandle handle, OsHandle& copy)
{
    copy = NoOsHandle;
    HANDLE opened = ReOpenFile(Native(handle), GENERIC_READ, ShareAll, 0);
    if (opened == INVALID_HANDLE_VALUE) {
        // A second handle of the same open file, read from its start.
        HANDLE process = GetCurrentProcess();
        if (!DuplicateHandle(process, Native(handle), process, &opened, GENERIC_READ, FALSE, 0))
            return LastError();
        LARGE_INTEGER start{};
        if (!SetFilePointerEx(opened, start, nullptr, FILE_BEGIN)) {
            int err = LastError();
            CloseHandle(opened);
            return err;
        }
    }
    copy = Wrapped(opened);
    return 0;
}

// The new file gets the original's owner, group and access list, read from the
// original's handle, so that it is open to nobody the original was closed to.
// Access rules that the directory hands down come again as the original had them:
// a list that took none stays so. Where the process may not give the file another
// owner, the access list is still set.
int OsGiveRights(OsHandle from, OsHandle to, const OsFileInfo& info)
{
    if (from != NoOsHandle) {
        PSID owner = nullptr;
        PSID group = nullptr;
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        DWORD err = GetSecurityInfo(Native(from), SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                    &owner, &group, &dacl, nullptr, &descriptor);
        if (err != ERROR_SUCCESS)
            return WindowsErrorNumber(err);
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        GetSecurityDescriptorControl(descriptor, &control, &revision);
        SECURITY_INFORMATION protection = (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                             : UNPROTECTED_DACL_SECURITY_INFORMATION;
        err = SetSecurityInfo(Native(to), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                  protection,
                              owner, group, dacl, nullptr);
        if (err != ERROR_SUCCESS)
            err = SetSecurityInfo(Native(to), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | protection, nullptr, nullptr,
                                  dacl, nullptr);
        LocalFree(descriptor);
        if (err != ERROR_SUCCESS)
            return WindowsErrorNumber(err);
    }
    return OsSetOwnerAndMode(to, info);
}

// The attributes are left as they are (zero); only the times of the original are given.
int OsGiveTimes(OsHandle from, OsHandle to)
{
    FILE_BASIC_INFO found{};
    if (!GetFileInformationByHandleEx(Native(from), FileBasicInfo, &found, sizeof found))
        return LastError();
    FILE_BASIC_INFO basic{};
    basic.LastAccessTime = found.LastAccessTime;
    basic.LastWriteTime = found.LastWriteTime;
    basic.ChangeTime = found.ChangeTime;
    return SetFileInformationByHandle(Native(to), FileBasicInfo, &basic, sizeof basic) ? 0 : LastError();
}

bool OsIsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

bool OsIsAbsolutePath(const std::string& path)
{
    if (!path.empty() && (path[0] == '\\' || path[0] == '/'))
        return true;
    return path.size() >= 2 && path[1] == ':';
}

bool OsSameEntryName(const std::string& a, const std::string& b)
{
    std::wstring first = WideText(a);
    std::wstring second = WideText(b);
    return CompareStringOrdinal(first.c_str(), static_cast<int>(first.size()), second.c_str(),
                                static_cast<int>(second.size()), TRUE) == CSTR_EQUAL;
}

// A name here is UTF-8 made from the system's UTF-16, where the bytes 0x80 to 0xBF
// go on with a character begun before them.
std::size_t OsNameCut(const std::string& name, std::size_t most)
{
    if (name.size() <= most)
        return name.size();
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

std::string OsTempDirectory()
{
    wchar_t path[MAX_PATH + 2] = {};
    DWORD size = GetTempPathW(MAX_PATH + 1, path);
    if (size == 0 || size > MAX_PATH + 1)
        return std::string();
    return Utf8Text(std::wstring(path, size));
}

namespace {

// One word of a command line as a program's runtime splits it again: in quotes
// when it holds a blank or a quote, a quote and the backslashes before one doubled.
void AppendQuoted(std::wstring& line, const std::wstring& word)
{
    if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) {
        line += word;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

int OsRunProgram(const std::vector<std::string>& words, bool& started, int& exitCode)
{
    started = false;
    exitCode = -1;
    if (words.empty())
        return OsErrNotFound;
    std::wstring line;
    for (const std::string& word : words) {
        if (!line.empty())
            line += L' ';
        AppendQuoted(line, WideText(word));
    }
    // The program writes both its outputs to this run's standard error.
    HANDLE process = GetCurrentProcess();
    HANDLE errors = nullptr;
    HANDLE input = nullptr;
    HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE standardInput = GetStdHandle(STD_INPUT_HANDLE);
    if (standardError != nullptr && standardError != INVALID_HANDLE_VALUE)
        DuplicateHandle(process, standardError, process, &errors, 0, TRUE, DUPLICATE_SAME_ACCESS);
    if (standardInput != nullptr && standardInput != INVALID_HANDLE_VALUE)
        DuplicateHandle(process, standardInput, process, &input, 0, TRUE, DUPLICATE_SAME_ACCESS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = errors;
    startup.hStdError = errors;
    PROCESS_INFORMATION running{};
    BOOL ran = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &running);
    int err = ran ? 0 : LastError();
    if (errors != nullptr)
        CloseHandle(errors);
    if (input != nullptr)
        CloseHandle(input);
    if (!ran)
        return err == 0 ? OsErrGeneral : err;
    started = true;
    CloseHandle(running.hThread);
    // An interruption of this run ends the program too.
    DWORD code = 0;
    DWORD waited = WAIT_TIMEOUT;
    bool ended = false;
    while (waited == WAIT_TIMEOUT) {
        waited = WaitForSingleObject(running.hProcess, 20);
        if (waited == WAIT_TIMEOUT && !ended && OsInterruptPending()) {
            TerminateProcess(running.hProcess, 255);
            ended = true;
        }
    }
    if (waited != WAIT_OBJECT_0 || !GetExitCodeProcess(running.hProcess, &code))
        err = LastError();
    CloseHandle(running.hProcess);
    if (err != 0)
        return err;
    exitCode = static_cast<int>(code);
    return 0;
}

int OsNameForProgram(OsHandle, OsHandle& kept, std::string& name)
{
    kept = NoOsHandle;
    name.clear();
    return 0;
}

int OsProcessId() { return static_cast<int>(GetCurrentProcessId()); }

// Files show no owner on Windows (0, as FillInfo sets it), and so does the run.
std::uint32_t OsUserId() { return 0; }

void OsLocalTime(OsTime& time)
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    time.Year = now.wYear;
    time.Month = now.wMonth;
    time.Day = now.wDay;
    time.Hour = now.wHour;
    time.Minute = now.wMinute;
    time.Second = now.wSecond;
}

int OsWriteStdout(const char* data, std::size_t size) { return WriteStandard(STD_OUTPUT_HANDLE, data, size); }

bool OsStderrIsTerminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int OsWriteStderr(const char* data, std::size_t size) { return WriteStandard(STD_ERROR_HANDLE, data, size); }

std::string OsErrorText(int errorNumber)
{
    if (LastSystemError == ERROR_SUCCESS || WindowsErrorNumber(LastSystemError) != errorNumber)
        return std::string();
    wchar_t* text = nullptr;
    DWORD size =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, LastSystemError, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (size == 0 || text == nullptr)
        return std::string();
    std::wstring words(text, size);
    LocalFree(text);
    // The system's sentence without its full stop and line end.
    while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' || words.back() == L'.'))
        words.pop_back();
    return Utf8Text(words);
}
