// The platform seam of the test build of the program (talvorn_seamed): every
// routine that touches a file passes one check point here before the real platform
// makes the call. Asked by the environment, the check point
//   TALVORN_SEAM_RECORD=FILE   appends each call that changes what is on disk, as a
//                              logical operation (create, write, copy, share, truncate,
//                              rights, times, flush, link, rename, remove, flush of a
//                              directory) with the opens that name its handles;
//   TALVORN_SEAM_FAIL=N:ERROR  makes the N-th call fail with that error number,
//                              without making it;
//   TALVORN_SEAM_CUT=N         ends the process at the N-th call, before it is made,
//                              as a kill would (its handles and locks go with it);
//   TALVORN_SEAM_SIGNAL=N[:S]  raises an interruption as the N-th call is made:
//                              signal S (SIGINT when not given) on POSIX, the
//                              console's Ctrl-C on Windows, whose handler has run
//                              when the call goes on;
//   TALVORN_SEAM_NOLINKS=1     answers every second name with "no second names";
//   TALVORN_SEAM_NORENAME=1    makes the system refuse the rename that never
//                              replaces, as a file system without it does (Linux),
//                              so that the platform takes its other way.
// Calls are counted from 1 over all wrapped routines; a record ends with the number
// of calls and the exit code (TALVORN_SEAM_CALLS=1 also records each call by name).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef __linux__
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <iterator>
#endif

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/platform.h"
#define TALVORN_SEAM_UNNAME
#include "seam/seam_names.h"

// The real routines, renamed by seam_names.h in the real platform's build.
[[noreturn]] void SeamRealOsExit(int code);
int SeamRealOsOpenReadNoFollow(const std::string& path, OsHandle& handle);
int SeamRealOsCreateExclusive(const std::string& path, OsHandle& handle);
int SeamRealOsClose(OsHandle handle);
int SeamRealOsOpenAppendAt(OsHandle directory, const std::string& name, bool create, OsHandle& handle);
int SeamRealOsRead(OsHandle handle, char* buffer, std::size_t size, std::size_t& got);
int SeamRealOsReadAt(OsHandle handle, std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got);
int SeamRealOsWrite(OsHandle handle, const char* data, std::size_t size);
int SeamRealOsTruncate(OsHandle handle, std::uint64_t size);
int SeamRealOsSync(OsHandle handle);
int SeamRealOsHandleInfo(OsHandle handle, OsFileInfo& info);
int SeamRealOsSetOwnerAndMode(OsHandle handle, const OsFileInfo& info);
int SeamRealOsCopyBytes(OsHandle from, OsHandle to, std::uint64_t size);
int SeamRealOsShareBlocks(OsHandle from, OsHandle to, std::uint64_t offset, std::uint64_t size, std::uint64_t& shared);
int SeamRealOsPathInfo(const std::string& path, OsFileInfo& info);
int SeamRealOsEntryInfo(const std::string& path, OsFileInfo& info);
int SeamRealOsOpenWalkStart(const std::string& path, OsHandle& start, std::string& rest);
int SeamRealOsOpenEntryAt(OsHandle dir, const std::string& name, OsHandle& entry, OsFileInfo& info);
int SeamRealOsReadLinkOf(OsHandle entry, std::string& text);
int SeamRealOsOpenDirectoryFrom(OsHandle entry, OsHandle& dir);
int SeamRealOsRenameNoReplace(const std::string& from, const std::string& to);
int SeamRealOsRenameReplace(const std::string& from, const std::string& to);
int SeamRealOsDelete(const std::string& path);
int SeamRealOsOpenDirectory(const std::string& path, OsHandle& handle);
int SeamRealOsEntryInfoAt(OsHandle dir, const std::string& name, OsFileInfo& info);
int SeamRealOsOpenReadAt(OsHandle dir, const std::string& name, OsHandle& handle, OsFileInfo& info);
int SeamRealOsCreateExclusiveAt(OsHandle dir, const std::string& name, OsHandle& handle);
int SeamRealOsLinkAt(OsHandle dir, const std::string& from, const std::string& to);
int SeamRealOsRenameNoReplaceAt(OsHandle dir, const std::string& from, const std::string& to);
int SeamRealOsRenameReplaceAt(OsHandle dir, const std::string& from, const std::string& to);
int SeamRealOsDeleteAt(OsHandle dir, const std::string& name);
int SeamRealOsSyncDirectoryHandle(OsHandle dir);
int SeamRealOsLockFile(OsHandle handle);
int SeamRealOsUnlockFile(OsHandle handle);
int SeamRealOsReopenRead(OsHandle handle, OsHandle& copy);
int SeamRealOsGiveRights(OsHandle from, OsHandle to, const OsFileInfo& info);
int SeamRealOsGiveTimes(OsHandle from, OsHandle to);
int SeamRealOsListDirectory(OsHandle dir, std::vector<std::string>& names);
int SeamRealOsRunProgram(const std::vector<std::string>& words, bool& started, int& exitCode);
int SeamRealOsNameForProgram(OsHandle handle, OsHandle& kept, std::string& name);

namespace {

struct SeamState {
    bool Read = false;
    std::FILE* Record = nullptr;
    long Calls = 0;
    long FailAt = 0;
    int FailWith = 0;
    long CutAt = 0;
    long SignalAt = 0;
    int SignalWith = SIGINT;
    bool NoLinks = false;
};

SeamState Seam;

long NumberFrom(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? 0 : std::strtol(value, nullptr, 10);
}

#ifdef __linux__
// From here on the system answers a rename that must not replace (renameat2 with
// RENAME_NOREPLACE) with EINVAL, as a file system without that rename does; every
// other call, the plain rename among them, is made as asked.
void RefuseExclusiveRename()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_NOREPLACE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        std::_Exit(126);
}
#endif

SeamState& TheSeam()
{
    if (Seam.Read)
        return Seam;
    Seam.Read = true;
    if (const char* path = std::getenv("TALVORN_SEAM_RECORD"))
        Seam.Record = std::fopen(path, "ab");
    if (const char* fail = std::getenv("TALVORN_SEAM_FAIL")) {
        char* colon = nullptr;
        Seam.FailAt = std::strtol(fail, &colon, 10);
        Seam.FailWith = colon != nullptr && *colon == ':' ? static_cast<int>(std::strtol(colon + 1, nullptr, 10)) : 0;
    }
    Seam.CutAt = NumberFrom("TALVORN_SEAM_CUT");
    if (const char* signal = std::getenv("TALVORN_SEAM_SIGNAL")) {
        char* colon = nullptr;
        Seam.SignalAt = std::strtol(signal, &colon, 10);
        if (colon != nullptr && *colon == ':')
            Seam.SignalWith = static_cast<int>(std::strtol(colon + 1, nullptr, 10));
    }
    Seam.NoLinks = NumberFrom("TALVORN_SEAM_NOLINKS") != 0;
#ifdef __linux__
    if (NumberFrom("TALVORN_SEAM_NORENAME") != 0)
        RefuseExclusiveRename();
#endif
    return Seam;
}

void Record(const std::string& line)
{
    SeamState& seam = TheSeam();
    if (seam.Record == nullptr)
        return;
    std::fputs((line + "\n").c_str(), seam.Record);
    std::fflush(seam.Record);
}

// An interruption from the keyboard, as the program sees one.
void Interrupt(int signal)
{
#ifdef _WIN32
    (void)signal;
    // The system runs the console's handlers on a thread of their own.
    if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
        for (int wait = 0; wait < 2000 && !OsInterruptPending(); ++wait)
            Sleep(1);
#else
    std::raise(signal);
#endif
}

// The check point of one call: the error to give instead of making it, or 0.
int Step(const char* routine)
{
    SeamState& seam = TheSeam();
    ++seam.Calls;
    if (seam.Record != nullptr && std::getenv("TALVORN_SEAM_CALLS") != nullptr)
        Record(std::string("call ") + std::to_string(seam.Calls) + " " + routine);
    if (seam.Calls == seam.CutAt) {
        Record("cut");
        std::_Exit(137);
    }
    if (seam.Calls == seam.SignalAt)
        Interrupt(seam.SignalWith);
    if (seam.Calls == seam.FailAt)
        return seam.FailWith;
    return 0;
}

std::string H(OsHandle handle) { return std::to_string(handle); }

std::string Hex(const char* data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    // Never an empty word: "x" and the bytes in hex.
    std::string text = "x";
    text.reserve(size * 2 + 1);
    for (std::size_t i = 0; i < size; ++i) {
        auto byte = static_cast<unsigned char>(data[i]);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// A name as one word of a record line: its bytes in hex.
std::string N(const std::string& name) { return Hex(name.data(), name.size()); }

// The handle is read once the call has set it.
int Opened(int err, const char* what, const OsHandle& handle, const std::string& name)
{
    if (err == 0)
        Record(std::string(what) + " " + H(handle) + " " + N(name));
    return err;
}

int Done(int err, const std::string& line)
{
    if (err == 0)
        Record(line);
    return err;
}

}  // namespace

void OsExit(int code)
{
    Record("calls " + std::to_string(TheSeam().Calls));
    Record("exit " + std::to_string(code));
    SeamRealOsExit(code);
}

int OsOpenReadNoFollow(const std::string& path, OsHandle& handle)
{
    if (int err = Step("OsOpenReadNoFollow"))
        return err;
    return Opened(SeamRealOsOpenReadNoFollow(path, handle), "open", handle, path);
}

int OsCreateExclusive(const std::string& path, OsHandle& handle)
{
    if (int err = Step("OsCreateExclusive"))
        return err;
    return Opened(SeamRealOsCreateExclusive(path, handle), "create", handle, path);
}

int OsClose(OsHandle handle)
{
    if (int err = Step("OsClose"))
        return err;
    return Done(SeamRealOsClose(handle), "close " + H(handle));
}

int OsOpenAppendAt(OsHandle directory, const std::string& name, bool create, OsHandle& handle)
{
    if (int err = Step("OsOpenAppendAt"))
        return err;
    return Opened(SeamRealOsOpenAppendAt(directory, name, create, handle), create ? "create" : "open", handle, name);
}

int OsRead(OsHandle handle, char* buffer, std::size_t size, std::size_t& got)
{
    if (int err = Step("OsRead"))
        return err;
    return SeamRealOsRead(handle, buffer, size, got);
}

int OsReadAt(OsHandle handle, std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got)
{
    if (int err = Step("OsReadAt"))
        return err;
    return SeamRealOsReadAt(handle, offset, buffer, size, got);
}

int OsWrite(OsHandle handle, const char* data, std::size_t size)
{
    if (int err = Step("OsWrite"))
        return err;
    return Done(SeamRealOsWrite(handle, data, size), "write " + H(handle) + " " + Hex(data, size));
}

int OsTruncate(OsHandle handle, std::uint64_t size)
{
    if (int err = Step("OsTruncate"))
        return err;
    return Done(SeamRealOsTruncate(handle, size), "truncate " + H(handle) + " " + std::to_string(size));
}

int OsSync(OsHandle handle)
{
    if (int err = Step("OsSync"))
        return err;
    return Done(SeamRealOsSync(handle), "flush " + H(handle));
}

int OsHandleInfo(OsHandle handle, OsFileInfo& info)
{
    if (int err = Step("OsHandleInfo"))
        return err;
    return SeamRealOsHandleInfo(handle, info);
}

int OsSetOwnerAndMode(OsHandle handle, const OsFileInfo& info)
{
    if (int err = Step("OsSetOwnerAndMode"))
        return err;
    return Done(SeamRealOsSetOwnerAndMode(handle, info), "rights " + H(handle) + " " + std::to_string(info.Mode));
}

int OsCopyBytes(OsHandle from, OsHandle to, std::uint64_t size)
{
    if (int err = Step("OsCopyBytes"))
        return err;
    return Done(SeamRealOsCopyBytes(from, to, size), "copy " + H(from) + " " + H(to) + " " + std::to_string(size));
}

int OsShareBlocks(OsHandle from, OsHandle to, std::uint64_t offset, std::uint64_t size, std::uint64_t& shared)
{
    if (int err = Step("OsShareBlocks"))
        return err;
    int err = SeamRealOsShareBlocks(from, to, offset, size, shared);
    return Done(err, "share " + H(from) + " " + H(to) + " " + std::to_string(offset) + " " + std::to_string(shared));
}

int OsPathInfo(const std::string& path, OsFileInfo& info)
{
    if (int err = Step("OsPathInfo"))
        return err;
    return SeamRealOsPathInfo(path, info);
}

int OsEntryInfo(const std::string& path, OsFileInfo& info)
{
    if (int err = Step("OsEntryInfo"))
        return err;
    return SeamRealOsEntryInfo(path, info);
}

int OsOpenWalkStart(const std::string& path, OsHandle& start, std::string& rest)
{
    if (int err = Step("OsOpenWalkStart"))
        return err;
    return SeamRealOsOpenWalkStart(path, start, rest);
}

// Each step of the walk opens one entry: the last one is the file the run edits.
int OsOpenEntryAt(OsHandle dir, const std::string& name, OsHandle& entry, OsFileInfo& info)
{
    if (int err = Step("OsOpenEntryAt"))
        return err;
    return Opened(SeamRealOsOpenEntryAt(dir, name, entry, info), "open", entry, name);
}

int OsReadLinkOf(OsHandle entry, std::string& text)
{
    if (int err = Step("OsReadLinkOf"))
        return err;
    return SeamRealOsReadLinkOf(entry, text);
}

int OsOpenDirectoryFrom(OsHandle entry, OsHandle& dir)
{
    if (int err = Step("OsOpenDirectoryFrom"))
        return err;
    return Opened(SeamRealOsOpenDirectoryFrom(entry, dir), "dir", dir, "");
}

int OsRenameNoReplace(const std::string& from, const std::string& to)
{
    if (int err = Step("OsRenameNoReplace"))
        return err;
    return Done(SeamRealOsRenameNoReplace(from, to), "rename " + N(from) + " " + N(to));
}

int OsRenameReplace(const std::string& from, const std::string& to)
{
    if (int err = Step("OsRenameReplace"))
        return err;
    return Done(SeamRealOsRenameReplace(from, to), "rename " + N(from) + " " + N(to));
}

int OsDelete(const std::string& path)
{
    if (int err = Step("OsDelete"))
        return err;
    return Done(SeamRealOsDelete(path), "remove " + N(path));
}

int OsOpenDirectory(const std::string& path, OsHandle& handle)
{
    if (int err = Step("OsOpenDirectory"))
        return err;
    return Opened(SeamRealOsOpenDirectory(path, handle), "dir", handle, path);
}

int OsEntryInfoAt(OsHandle dir, const std::string& name, OsFileInfo& info)
{
    if (int err = Step("OsEntryInfoAt"))
        return err;
    return SeamRealOsEntryInfoAt(dir, name, info);
}

int OsOpenReadAt(OsHandle dir, const std::string& name, OsHandle& handle, OsFileInfo& info)
{
    int err = Step("OsOpenReadAt");
    return err != 0 ? err : Opened(SeamRealOsOpenReadAt(dir, name, handle, info), "open", handle, name);
}

int OsCreateExclusiveAt(OsHandle dir, const std::string& name, OsHandle& handle)
{
    if (int err = Step("OsCreateExclusiveAt"))
        return err;
    return Opened(SeamRealOsCreateExclusiveAt(dir, name, handle), "create", handle, name);
}

int OsLinkAt(OsHandle dir, const std::string& from, const std::string& to)
{
    if (int err = Step("OsLinkAt"))
        return err;
    if (TheSeam().NoLinks)
        return OsErrNoLinks;
    return Done(SeamRealOsLinkAt(dir, from, to), "link " + N(from) + " " + N(to));
}

int OsRenameNoReplaceAt(OsHandle dir, const std::string& from, const std::string& to)
{
    if (int err = Step("OsRenameNoReplaceAt"))
        return err;
    return Done(SeamRealOsRenameNoReplaceAt(dir, from, to), "rename " + N(from) + " " + N(to));
}

int OsRenameReplaceAt(OsHandle dir, const std::string& from, const std::string& to)
{
    if (int err = Step("OsRenameReplaceAt"))
        return err;
    return Done(SeamRealOsRenameReplaceAt(dir, from, to), "rename " + N(from) + " " + N(to));
}

int OsDeleteAt(OsHandle dir, const std::string& name)
{
    if (int err = Step("OsDeleteAt"))
        return err;
    return Done(SeamRealOsDeleteAt(dir, name), "remove " + N(name));
}

int OsSyncDirectoryHandle(OsHandle dir)
{
    if (int err = Step("OsSyncDirectoryHandle"))
        return err;
    return Done(SeamRealOsSyncDirectoryHandle(dir), "flushdir " + H(dir));
}

int OsLockFile(OsHandle handle)
{
    if (int err = Step("OsLockFile"))
        return err;
    return SeamRealOsLockFile(handle);
}

int OsUnlockFile(OsHandle handle)
{
    if (int err = Step("OsUnlockFile"))
        return err;
    return SeamRealOsUnlockFile(handle);
}

int OsReopenRead(OsHandle handle, OsHandle& copy)
{
    if (int err = Step("OsReopenRead"))
        return err;
    int err = SeamRealOsReopenRead(handle, copy);
    return Done(err, "reopen " + H(copy) + " " + H(handle));
}

int OsGiveRights(OsHandle from, OsHandle to, const OsFileInfo& info)
{
    if (int err = Step("OsGiveRights"))
        return err;
    return Done(SeamRealOsGiveRights(from, to, info), "rights " + H(to) + " " + std::to_string(info.Mode));
}

int OsGiveTimes(OsHandle from, OsHandle to)
{
    if (int err = Step("OsGiveTimes"))
        return err;
    return Done(SeamRealOsGiveTimes(from, to), "times " + H(to));
}

// The names of the directory, as the choice of a backup number reads them.
int OsListDirectory(OsHandle dir, std::vector<std::string>& names)
{
    if (int err = Step("OsListDirectory"))
        return err;
    return SeamRealOsListDirectory(dir, names);
}

// A program that the run starts, such as the command of --validate: a failure here
// is one to start it.
int OsRunProgram(const std::vector<std::string>& words, bool& started, int& exitCode)
{
    if (int err = Step("OsRunProgram")) {
        started = false;
        return err;
    }
    return SeamRealOsRunProgram(words, started, exitCode);
}

int OsNameForProgram(OsHandle handle, OsHandle& kept, std::string& name)
{
    if (int err = Step("OsNameForProgram"))
        return err;
    return SeamRealOsNameForProgram(handle, kept, name);
}
