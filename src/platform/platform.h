// The operating system as the program sees it: plain routines, one file per platform.
// Every routine that can fail returns 0 on success or the error number that the
// run-time error exit shows (2 file not found, 3 path not found, 5 access denied,
// 101 disk full, ...), so the callers above never see a system's own error codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using OsHandle = std::int64_t;
constexpr OsHandle NoOsHandle = -1;

// Error numbers that the callers test for by name.
constexpr int OsErrNotFound = 2;
constexpr int OsErrPathNotFound = 3;
constexpr int OsErrAccess = 5;
constexpr int OsErrExists = 80;  // the name is taken (an exclusive create or rename)
constexpr int OsErrDiskFull = 101;
constexpr int OsErrGeneral = 162;
// A symbolic link stands where a routine that follows none was asked to open a
// file. Only a result for the caller to test: never shown as a run-time error.
constexpr int OsErrIsLink = 1001;
// Results that are no error of a step: the callers choose another way for them.
constexpr int OsErrNoLinks = 1081;  // the file system refuses a second name for a file
constexpr int OsErrLocked = 1083;  // another run holds the lock
constexpr int OsErrNoLocks = 1084;  // the file system has no locks

struct OsFileInfo {
    bool IsRegular = false;
    bool IsLink = false;
    std::uint32_t Mode = 0;  // permission bits
    std::uint32_t Owner = 0;
    std::uint32_t Group = 0;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::uint64_t Size = 0;
    std::uint64_t Links = 0;  // how many names the file has
};

struct OsTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

// Called once at start-up, before anything is opened: a standard input, output
// or error that is closed gets the null device in its place, so that no file of
// the run takes its number; interruptions are held back and only seen through
// OsInterruptPending, so that no step is cut in half; a closed pipe on the
// standard output is an error result, not a signal.
void OsStartRun();
bool OsInterruptPending();
[[noreturn]] void OsExit(int code);

// The parameters exactly as the system handed them over, without the program's name.
int OsParamCount();
std::string OsParam(int position);  // 1-based
void OsSetParams(int argc, char** argv);

// Opening. None of them blocks on a FIFO or a device.
int OsOpenReadNoFollow(const std::string& path, OsHandle& handle);  // a last link is not followed
int OsCreateExclusive(const std::string& path, OsHandle& handle);  // OsErrExists if taken; mode 0 until set
int OsClose(OsHandle handle);

// Opens name in the held directory for appending, never through a symbolic link at
// name (OsErrIsLink when one stands there). With create, it makes the file, and only
// when nothing at all stands at name (OsErrExists otherwise).
int OsOpenAppendAt(OsHandle directory, const std::string& name, bool create, OsHandle& handle);

int OsRead(OsHandle handle, char* buffer, std::size_t size, std::size_t& got);
int OsReadAt(OsHandle handle, std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got);
int OsWrite(OsHandle handle, const char* data, std::size_t size);  // all bytes or an error
int OsTruncate(OsHandle handle, std::uint64_t size);
int OsSync(OsHandle handle);
int OsHandleInfo(OsHandle handle, OsFileInfo& info);
int OsSetOwnerAndMode(OsHandle handle, const OsFileInfo& info);
// Copies size bytes from the current position of one handle to the other inside the kernel.
int OsCopyBytes(OsHandle from, OsHandle to, std::uint64_t size);
// Starts writing to disk what has been written to the file from offset on (size
// bytes, or up to its end when size is 0), without waiting for it, so that a later
// OsSync waits only for the rest. Only advice: nothing fails.
void OsStartWriteBack(OsHandle handle, std::uint64_t offset, std::uint64_t size);
// Gives `to` the whole blocks of [offset, offset + size) of `from`, at the same
// offset, by sharing them where the file system can share blocks between files
// (nothing is written; the flush of `to` makes them durable as it does its data),
// and moves the write position of `to` after them. shared is how many bytes that
// is: size rounded down to whole blocks. An error, with nothing shared, where the
// system refuses: another file system, an offset not at a block, a handle of
// another kind, or no such call.
int OsShareBlocks(OsHandle from, OsHandle to, std::uint64_t offset, std::uint64_t size, std::uint64_t& shared);

// Paths.
int OsPathInfo(const std::string& path, OsFileInfo& info);  // follows links
int OsEntryInfo(const std::string& path, OsFileInfo& info);  // the entry itself
int OsRenameNoReplace(const std::string& from, const std::string& to);  // OsErrExists if taken
int OsRenameReplace(const std::string& from, const std::string& to);
int OsDelete(const std::string& path);

// The walk from a name as typed to its file, one entry at a time, by handles. The
// start is the root for an absolute path and the current directory otherwise (on
// Windows, the directory the name is in); rest is the part of path still to walk.
int OsOpenWalkStart(const std::string& path, OsHandle& start, std::string& rest);
// The entry name of the held directory, opened as itself (a symbolic link is not
// followed, nothing is read through it, nothing waits), with what it is.
int OsOpenEntryAt(OsHandle dir, const std::string& name, OsHandle& entry, OsFileInfo& info);
// The text of the symbolic link held open at entry: its owner is the owner of this text.
int OsReadLinkOf(OsHandle entry, std::string& text);
// A directory the walk holds, opened again for the steps of a change in it.
int OsOpenDirectoryFrom(OsHandle entry, OsHandle& dir);

// Steps inside one directory that was opened once: every name below is one entry of
// that directory, and no last symbolic link is ever followed.
int OsOpenDirectory(const std::string& path, OsHandle& handle);  // "" is the current directory
int OsEntryInfoAt(OsHandle dir, const std::string& name, OsFileInfo& info);
// The file opened for reading, with what it is (as OsHandleInfo shows it).
int OsOpenReadAt(OsHandle dir, const std::string& name, OsHandle& handle, OsFileInfo& info);
int OsCreateExclusiveAt(OsHandle dir, const std::string& name, OsHandle& handle);  // mode 0 until set
// A second name for the file at from; OsErrExists if to is taken, OsErrNoLinks where
// the file system has no second names.
int OsLinkAt(OsHandle dir, const std::string& from, const std::string& to);
// OsErrExists if to is taken. Where the system cannot rename without replacing, the
// name is claimed with an exclusive create and the rename replaces only that claim.
int OsRenameNoReplaceAt(OsHandle dir, const std::string& from, const std::string& to);
int OsRenameReplaceAt(OsHandle dir, const std::string& from, const std::string& to);
int OsDeleteAt(OsHandle dir, const std::string& name);
int OsSyncDirectoryHandle(OsHandle dir);
// The names of the entries of the held directory, "." and ".." left out, in no order.
int OsListDirectory(OsHandle dir, std::vector<std::string>& names);
// A lock on an open file that other runs can test without waiting: OsErrLocked when
// another holds it, OsErrNoLocks where the file system has none. It lasts until
// the last handle of that open file is closed.
int OsLockFile(OsHandle handle);
// Gives up the lock that OsLockFile took on the handle.
int OsUnlockFile(OsHandle handle);
// Another handle that reads the same open file from its start.
int OsReopenRead(OsHandle handle, OsHandle& copy);
// Gives to a new file the rights of the file open at from: its owner and group where
// the process may set them, and its access rights with its access list (none where
// it has none, whatever the new file's directory hands down).
int OsGiveRights(OsHandle from, OsHandle to, const OsFileInfo& info);
// Gives to a file the modification time (and access time) of the file open at from,
// for a copy that is to stand for the original. Set after the last write to it.
int OsGiveTimes(OsHandle from, OsHandle to);

// The path separator rules of this platform.
bool OsIsSeparator(char c);
bool OsIsAbsolutePath(const std::string& path);
// Whether two names of entries name the same entry of one directory (on Windows,
// case is ignored).
bool OsSameEntryName(const std::string& a, const std::string& b);
// How many of the first most bytes of name can stand as a name of their own: on
// Windows, whose names are characters, a cut never falls inside one (fewer bytes
// then); on POSIX a name is bytes.
std::size_t OsNameCut(const std::string& name, std::size_t most);

// The directory for temporary files of the user, with its last separator.
std::string OsTempDirectory();

// Runs a program directly, without a shell: words[0] is looked for as a shell
// would look for it, and words are its parameters as they stand. Its standard
// output and error both go to the standard error. 0 with the program's exit code
// (128 and the signal number when a signal ended it), or an error number, with
// started telling whether the program could be started at all. An interruption of
// the run while the program runs ends the program as well.
int OsRunProgram(const std::vector<std::string>& words, bool& started, int& exitCode);
// A name of the file open at handle for a program that the run starts, one that
// nobody can point elsewhere: on POSIX /dev/fd/N of a copy of the handle that the
// program inherits (kept, which the caller closes after the program ended); on
// Windows "", where the open directory keeps the file's own name.
int OsNameForProgram(OsHandle handle, OsHandle& kept, std::string& name);

int OsProcessId();
// The user whose rights the run has (the owner that OsFileInfo shows for its files).
std::uint32_t OsUserId();
void OsLocalTime(OsTime& time);
int OsWriteStdout(const char* data, std::size_t size);
// The standard input, for OsRead; never closed by the program.
OsHandle OsStandardInput();
bool OsStderrIsTerminal();
int OsWriteStderr(const char* data, std::size_t size);
// The system's own words for the last failure whose error number is errorNumber
// ("Permission denied"), or "" when the last failure the system reported was
// another one.
std::string OsErrorText(int errorNumber);
extern const char* const OsConsoleLineEnd;
// One line of help: how a parameter can hold a blank on this platform.
extern const char* const OsQuotingHelp;
