// The Windows side of the platform layer. Every name and parameter is UTF-8 inside
// the program and UTF-16 towards the system, so that the wide-character calls are
// used throughout and no code page ever changes a byte of a name.
#include "platform/platform.h"

#include <windows.h>
#include <aclapi.h>

#include <atomic>
#include <cstdint>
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

// Information about a path without reading it: an open for attributes only is
// never refused for sharing and never waits on a device.
int PathInfo(const std::string& path, DWORD flags, OsFileInfo& info)
{
    HANDLE opened = CreateFileW(WideText(path).c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return LastError();
    BY_HANDLE_FILE_INFORMATION found{};
    int result = 0;
    if (GetFileInformationByHandle(opened, &found)) {
        FillInfo(opened, found, info);
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if ((flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0 &&
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            GetFileInformationByHandleEx(opened, FileAttributeTagInfo, &tag, sizeof tag))
            info.IsLink = tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT;
    }
    else if (GetFileType(opened) != FILE_TYPE_DISK)
        info = OsFileInfo{};  // a device: exists, and is no regular file
    else
        result = LastError();
    CloseHandle(opened);
    return result;
}

// A read-only file cannot be replaced or deleted on Windows. The program edits a
// read-only file like any other (its new contents are read-only again), so the
// attribute is taken off for the one step and put back if the step still fails.
template <typename Step>
int WithoutReadOnly(const std::wstring& path, Step step)
{
    if (step())
        return 0;
    DWORD err = GetLastError();
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (err != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0)
        return WindowsErrorNumber(err);
    if (!SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
        return WindowsErrorNumber(err);
    if (step())
        return 0;
    err = GetLastError();
    SetFileAttributesW(path.c_str(), attributes);
    return WindowsErrorNumber(err);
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
    DWORD size = GetFinalPathNameByHandleW(Native(directory), nullptr, 0, FILE_NAME_NORMALIZED);
    if (size == 0)
        return LastError();
    std::wstring path(size, L'\0');
    DWORD got = GetFinalPathNameByHandleW(Native(directory), path.data(), size, FILE_NAME_NORMALIZED);
    if (got == 0 || got >= size)
        return LastError();
    path.resize(got);
    path += L"\\" + WideText(name);
    HANDLE opened =
        CreateFileW(path.c_str(), GENERIC_READ | FILE_APPEND_DATA, ShareAll, nullptr,
                    create ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return LastError();
    BY_HANDLE_FILE_INFORMATION found{};
    int result = 0;
    if (GetFileType(opened) != FILE_TYPE_DISK)
        result = OsErrAccess;
    else if (!GetFileInformationByHandle(opened, &found))
        result = LastError();
    else if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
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
    // Another program that looks at the name holds it open for a moment, and an open
    // file cannot be replaced: such a refusal is waited out.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return 0;
        DWORD err = GetLastError();
        if ((err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) && attempt < 200) {
            Sleep(1);
            continue;
        }
        DeleteFileW(destination.c_str());
        return WindowsErrorNumber(err);
    }
}

namespace {

// Deletes one name of a file. A read-only file loses the attribute for the step, and
// gets it back afterwards: the file may have other names, which keep it.
int DeleteKeepingAttributes(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0)
        return DeleteFileW(path.c_str()) ? 0 : LastError();
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    int result = WithoutReadOnly(path, [&] { return DeleteFileW(path.c_str()) != 0; });
    if (file != INVALID_HANDLE_VALUE) {
        FILE_BASIC_INFO basic{};  // zero times: left as they are
        basic.FileAttributes = attributes;
        SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
        CloseHandle(file);
    }
    return result;
}

}  // namespace

int ReplaceMovingAside(const std::wstring& source, const std::wstring& destination)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::wstring aside = destination + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(attempt) + L".old";
        if (!MoveFileExW(destination.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
            DWORD err = GetLastError();
            if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
                continue;
            return WindowsErrorNumber(err);
        }
        if (!MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_WRITE_THROUGH)) {
            DWORD err = GetLastError();
            MoveFileExW(aside.c_str(), destination.c_str(), MOVEFILE_WRITE_THROUGH);
            return WindowsErrorNumber(err);
        }
        // Still open, it goes when its last handle is closed.
        DeleteKeepingAttributes(aside);
        return 0;
    }
    return OsErrGeneral;
}

int OsRenameReplace(const std::string& from, const std::string& to)
{
    std::wstring source = WideText(from);
    std::wstring destination = WideText(to);
    int result = WithoutReadOnly(destination, [&] {
        return MoveFileExW(source.c_str(), destination.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
    if (result == OsErrAccess && GetFileAttributesW(source.c_str()) != INVALID_FILE_ATTRIBUTES &&
        GetFileAttributesW(destination.c_str()) != INVALID_FILE_ATTRIBUTES)
        return ReplaceMovingAside(source, destination);
    return result;
}

int OsDelete(const std::string& path)
{
    std::wstring name = WideText(path);
    return WithoutReadOnly(name, [&] { return DeleteFileW(name.c_str()) != 0; });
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
    HANDLE opened = CreateFileW(WideText(path).c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return LastError();
    BY_HANDLE_FILE_INFORMATION found{};
    if (GetFileInformationByHandle(opened, &found)) {
        FillInfo(opened, found, info);
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            GetFileInformationByHandleEx(opened, FileAttributeTagInfo, &tag, sizeof tag))
            info.IsLink = tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT;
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
    HANDLE opened = CreateFileW(WideText(path).c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return LastError();
    BY_HANDLE_FILE_INFORMATION found{};
    int err = 0;
    if (GetFileType(opened) != FILE_TYPE_DISK)
        err = OsErrAccess;
    else if (!GetFileInformationByHandle(opened, &found))
        err = LastError();
    else if ((found.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        err = OsErrAccess;
    if (err != 0) {
        CloseHandle(opened);
        return err;
    }
    handle = Wrapped(opened);
    return 0;
}

int OsOpenReadAt(OsHandle dir, const std::string& name, OsHandle& handle)
{
    return OsOpenReadNoFollow(InDirectory(dir, name), handle);
}

int OsCreateExclusiveAt(OsHandle dir, const std::string& name, OsHandle& handle)
{
    return OsCreateExclusive(InDirectory(dir, name), handle);
}

int OsLinkAt(OsHandle dir, const std::string& from, const std::string& to)
{
    // A name of a file that another program holds without sharing its deletion could
    // be made but not removed again: such a file is refused before.
    HANDLE probe = CreateFileW(WideText(InDirectory(dir, from)).c_str(), DELETE, ShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return LastError();
    CloseHandle(probe);
    if (CreateHardLinkW(WideText(InDirectory(dir, to)).c_str(), WideText(InDirectory(dir, from)).c_str(), nullptr))
        return 0;
    DWORD err = GetLastError();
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

int OsDeleteAt(OsHandle dir, const std::string& name)
{
    return DeleteKeepingAttributes(WideText(InDirectory(dir, name)));
}

// Nothing to do: Windows cannot flush a directory for an ordinary user (a handle to
// a directory takes no FlushFileBuffers without administrator rights on the volume),
// and its file systems write renames through their own journal.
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

int OsNameForProgram(OsHandle, const std::string& path, OsHandle& kept, std::string& name)
{
    kept = NoOsHandle;
    name = path;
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
