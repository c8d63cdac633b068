// The POSIX side of the platform layer.
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#include <vector>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

extern char** environ;

namespace {

int ParamTotal = 0;
char** ParamValues = nullptr;
int LastSystemError = 0;  // the last failure mapped to an error number, for its text

// Maps a system error to the error number of the run-time error exit.
int MappedNumber(int err)
{
    switch (err) {
    case 0: return 0;
    case ENOENT: return OsErrNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return OsErrPathNotFound;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR: return OsErrAccess;
    case EBADF: return 6;
    case EXDEV: return 17;
    case EEXIST: return OsErrExists;
    case ENOSPC:
    case EDQUOT: return OsErrDiskFull;
    case EROFS: return 150;
    default: return OsErrGeneral;
    }
}

int ErrorNumber(int err)
{
    if (err != 0)
        LastSystemError = err;
    return MappedNumber(err);
}

int LastError() { return ErrorNumber(errno); }

void FillInfo(const struct stat& st, OsFileInfo& info)
{
    info.IsRegular = S_ISREG(st.st_mode);
    info.IsLink = S_ISLNK(st.st_mode);
    info.Mode = st.st_mode & 07777;
    info.Owner = st.st_uid;
    info.Group = st.st_gid;
    info.Device = st.st_dev;
    info.Inode = st.st_ino;
    info.Size = static_cast<std::uint64_t>(st.st_size);
    info.Links = static_cast<std::uint64_t>(st.st_nlink);
}

int Fd(OsHandle handle) { return static_cast<int>(handle); }

// A file opened without waiting for a FIFO's other end becomes the handle, or is
// closed again: a directory, where it is no file to open, or when its flags cannot
// be set. A regular file is read and written waiting as usual; a failed query of
// the flags must not set flags of its own. info is what the handle shows.
int TakeOpened(int fd, bool refuseDirectory, OsHandle& handle, OsFileInfo& info)
{
    struct stat st {};
    int err = fstat(fd, &st) != 0 ? errno : refuseDirectory && S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (err == 0 && S_ISREG(st.st_mode)) {
        int current = fcntl(fd, F_GETFL);
        if (current < 0 || fcntl(fd, F_SETFL, current & ~O_NONBLOCK) != 0)
            err = errno;
    }
    if (err != 0) {
        close(fd);
        return ErrorNumber(err);
    }
    FillInfo(st, info);
    handle = fd;
    return 0;
}

// Opens without waiting for a FIFO's other end; a directory is no file to open.
int OpenFile(const std::string& path, int flags, OsHandle& handle)
{
    handle = NoOsHandle;
    int fd;
    do {
        fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return LastError();
    OsFileInfo info;
    return TakeOpened(fd, true, handle, info);
}

}  // namespace

const char* const OsConsoleLineEnd = "\n";
const char* const OsQuotingHelp = "In a shell, quoting works as well: 'log level' is one argument.\n";

namespace {

// Every signal that ends the process by default and may be caught, but the faults of
// the program itself (SEGV, BUS, FPE, ILL, ABRT, TRAP): each is an interruption,
// held back and seen at the next step that looks for one. A closed pipe and a file
// grown past the size limit are not: those are ignored, and the write that met them
// fails with its error.
const sigset_t& InterruptionSignals()
{
    // Made once: a run looks for a pending interruption at every step.
    static const sigset_t signals = [] {
        sigset_t set;
        sigemptyset(&set);
        for (int signalNumber :
             {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGSYS
#ifdef SIGPWR
              ,
              SIGPWR
#endif
#ifdef SIGSTKFLT
              ,
              SIGSTKFLT
#endif
             })
            sigaddset(&set, signalNumber);
        for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
            sigaddset(&set, signalNumber);
        return set;
    }();
    return signals;
}

}  // namespace

void OsStartRun()
{
    // One look at the three standard streams, a closed one shows as not valid (one
    // by one only where that look fails).
    pollfd streams[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
    bool looked = poll(streams, 3, 0) >= 0;
    for (const pollfd& stream : streams) {
        int fd = stream.fd;
        bool closed = looked ? (stream.revents & POLLNVAL) != 0 : fcntl(fd, F_GETFD) == -1 && errno == EBADF;
        if (closed) {
            // open gives the lowest free number, which is this one.
            int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (null != fd && null >= 0)
                close(null);
        }
    }
    sigprocmask(SIG_BLOCK, &InterruptionSignals(), nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

bool OsInterruptPending()
{
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    // Mostly nothing is pending: that is looked at first.
    const sigset_t& interruptions = InterruptionSignals();
    for (int signalNumber = 1; signalNumber <= SIGRTMAX; ++signalNumber)
        if (sigismember(&pending, signalNumber) == 1 && sigismember(&interruptions, signalNumber) == 1)
            return true;
    return false;
}

void OsExit(int code) { _exit(code); }

void OsSetParams(int argc, char** argv)
{
    ParamTotal = argc > 0 ? argc - 1 : 0;
    ParamValues = argv;
}

int OsParamCount() { return ParamTotal; }

std::string OsParam(int position)
{
    if (position < 1 || position > ParamTotal)
        return std::string();
    return std::string(ParamValues[position]);
}

int OsOpenReadNoFollow(const std::string& path, OsHandle& handle)
{
    return OpenFile(path, O_RDONLY | O_NOFOLLOW, handle);
}

int OsCreateExclusive(const std::string& path, OsHandle& handle)
{
    handle = NoOsHandle;
    int fd;
    do {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return LastError();
    handle = fd;
    return 0;
}

int OsClose(OsHandle handle) { return close(Fd(handle)) == 0 ? 0 : LastError(); }

int OsOpenAppendAt(OsHandle directory, const std::string& name, bool create, OsHandle& handle)
{
    handle = NoOsHandle;
    // Read and write: the end of the text is looked for before writing. A FIFO or a
    // device does not make the open wait; the caller looks at what it opened.
    int flags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (create)
        flags |= O_CREAT | O_EXCL;
    int fd;
    do {
        fd = openat(Fd(directory), name.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ELOOP ? OsErrIsLink : LastError();
    OsFileInfo info;
    return TakeOpened(fd, false, handle, info);
}

namespace {

// A stream that the run shares with other programs (a standard stream, a pipe) may
// have been made non-blocking by one of them: a read or write that would have to
// wait then waits until it can go on, as on a blocking stream, instead of failing.
// Whether it waited; where it did not, errno says why.
bool WaitedForStream(int fd, short event)
{
    if (errno != EAGAIN && errno != EWOULDBLOCK)
        return false;
    // On a blocking stream the same error is a time limit that its owner set (a
    // socket's): that one stands.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) == 0) {
        errno = EAGAIN;
        return false;
    }
    pollfd ready{fd, event, 0};
    while (poll(&ready, 1, -1) < 0)
        if (errno != EINTR)
            return false;
    return true;
}

}  // namespace

int OsRead(OsHandle handle, char* buffer, std::size_t size, std::size_t& got)
{
    got = 0;
    for (;;) {
        ssize_t n = read(Fd(handle), buffer, size);
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return 0;
        }
        if (errno != EINTR && !WaitedForStream(Fd(handle), POLLIN))
            return LastError();
    }
}

int OsReadAt(OsHandle handle, std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got)
{
    got = 0;
    while (got < size) {
        ssize_t n = pread(Fd(handle), buffer + got, size - got, static_cast<off_t>(offset + got));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

int OsWrite(OsHandle handle, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = write(Fd(handle), data, size);
        if (n < 0) {
            if (errno == EINTR || WaitedForStream(Fd(handle), POLLOUT))
                continue;
            return LastError();
        }
        if (n == 0)
            return OsErrDiskFull;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int OsTruncate(OsHandle handle, std::uint64_t size)
{
    return ftruncate(Fd(handle), static_cast<off_t>(size)) == 0 ? 0 : LastError();
}

int OsSync(OsHandle handle) { return fsync(Fd(handle)) == 0 ? 0 : LastError(); }

int OsHandleInfo(OsHandle handle, OsFileInfo& info)
{
    struct stat st;
    if (fstat(Fd(handle), &st) != 0)
        return LastError();
    FillInfo(st, info);
    return 0;
}

namespace {

// The owner is kept where the process may set it, else the group where it may.
void GiveOwner(int fd, const OsFileInfo& info)
{
    if (fchown(fd, info.Owner, info.Group) != 0)
        (void)!fchown(fd, static_cast<uid_t>(-1), info.Group);
}

}  // namespace

int OsSetOwnerAndMode(OsHandle handle, const OsFileInfo& info)
{
    // The rights are always kept.
    GiveOwner(Fd(handle), info);
    return fchmod(Fd(handle), info.Mode) == 0 ? 0 : LastError();
}

int OsCopyBytes(OsHandle from, OsHandle to, std::uint64_t size)
{
    bool kernelCopy = true;
    std::vector<char> buffer;
    while (size > 0) {
        if (kernelCopy) {
            std::size_t chunk = size > (1u << 30) ? (1u << 30) : static_cast<std::size_t>(size);
            ssize_t n = copy_file_range(Fd(from), nullptr, Fd(to), nullptr, chunk, 0);
            if (n > 0) {
                size -= static_cast<std::uint64_t>(n);
                continue;
            }
            if (n == 0)
                return OsErrGeneral;  // the source ended early
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                return LastError();
            kernelCopy = false;
            buffer.resize(1 << 20);
        }
        std::size_t want = size > buffer.size() ? buffer.size() : static_cast<std::size_t>(size);
        std::size_t got = 0;
        if (int err = OsRead(from, buffer.data(), want, got))
            return err;
        if (got == 0)
            return OsErrGeneral;
        if (int err = OsWrite(to, buffer.data(), got))
            return err;
        size -= got;
    }
    return 0;
}

void OsStartWriteBack(OsHandle handle, std::uint64_t offset, std::uint64_t size)
{
    (void)sync_file_range(Fd(handle), static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
}

int OsShareBlocks(OsHandle from, OsHandle to, std::uint64_t offset, std::uint64_t size, std::uint64_t& shared)
{
    shared = 0;
#if defined(FICLONERANGE)
    struct stat st;
    if (fstat(Fd(to), &st) != 0)
        return LastError();
    auto block = static_cast<std::uint64_t>(st.st_blksize);
    if (block == 0 || offset % block != 0)
        return OsErrGeneral;
    std::uint64_t length = size - size % block;
    if (length == 0)
        return 0;
    struct file_clone_range range = {};
    range.src_fd = Fd(from);
    range.src_offset = offset;
    range.src_length = length;
    range.dest_offset = offset;
    if (ioctl(Fd(to), FICLONERANGE, &range) != 0)
        return LastError();
    if (lseek(Fd(to), static_cast<off_t>(offset + length), SEEK_SET) < 0)
        return LastError();
    shared = length;
    return 0;
#else
    (void)from;
    (void)to;
    (void)offset;
    (void)size;
    return OsErrGeneral;
#endif
}

int OsPathInfo(const std::string& path, OsFileInfo& info)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return LastError();
    FillInfo(st, info);
    return 0;
}

int OsEntryInfo(const std::string& path, OsFileInfo& info)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return LastError();
    FillInfo(st, info);
    return 0;
}

int OsOpenWalkStart(const std::string& path, OsHandle& start, std::string& rest)
{
    start = NoOsHandle;
    rest = path.substr(std::min(path.find_first_not_of('/'), path.size()));
    int fd = open(OsIsAbsolutePath(path) ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return LastError();
    start = fd;
    return 0;
}

int OsOpenEntryAt(OsHandle dir, const std::string& name, OsHandle& entry, OsFileInfo& info)
{
    entry = NoOsHandle;
    int fd = openat(Fd(dir), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return LastError();
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        return ErrorNumber(err);
    }
    FillInfo(st, info);
    entry = fd;
    return 0;
}

int OsReadLinkOf(OsHandle entry, std::string& text)
{
    text.clear();
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = readlinkat(Fd(entry), "", buffer.data(), buffer.size());
        if (n < 0)
            return LastError();
        if (static_cast<std::size_t>(n) < buffer.size()) {
            text.assign(buffer.data(), static_cast<std::size_t>(n));
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}

int OsOpenDirectoryFrom(OsHandle entry, OsHandle& dir)
{
    dir = NoOsHandle;
    int fd;
    do {
        fd = openat(Fd(entry), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return LastError();
    dir = fd;
    return 0;
}

int OsRenameNoReplace(const std::string& from, const std::string& to)
{
    return OsRenameNoReplaceAt(AT_FDCWD, from, to);
}

int OsRenameReplace(const std::string& from, const std::string& to)
{
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : LastError();
}

int OsDelete(const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : LastError(); }

int OsOpenDirectory(const std::string& path, OsHandle& handle)
{
    handle = NoOsHandle;
    int fd;
    do {
        fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return LastError();
    handle = fd;
    return 0;
}

int OsEntryInfoAt(OsHandle dir, const std::string& name, OsFileInfo& info)
{
    struct stat st;
    if (fstatat(Fd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return LastError();
    FillInfo(st, info);
    return 0;
}

int OsOpenReadAt(OsHandle dir, const std::string& name, OsHandle& handle, OsFileInfo& info)
{
    handle = NoOsHandle;
    int fd;
    do {
        fd = openat(Fd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return LastError();
    return TakeOpened(fd, true, handle, info);
}

int OsCreateExclusiveAt(OsHandle dir, const std::string& name, OsHandle& handle)
{
    handle = NoOsHandle;
    int fd;
    do {
        fd = openat(Fd(dir), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return LastError();
    handle = fd;
    return 0;
}

namespace {

// A second name made with the call that fails when the name is taken.
int LinkNamesAt(OsHandle dir, const std::string& from, const std::string& to)
{
    if (linkat(Fd(dir), from.c_str(), Fd(dir), to.c_str(), 0) == 0)
        return 0;
    switch (errno) {
    case EPERM:
    case EOPNOTSUPP:
    case ENOSYS:
    case EMLINK:
    case EXDEV: return OsErrNoLinks;
    default: return LastError();
    }
}

}  // namespace

int OsLinkAt(OsHandle dir, const std::string& from, const std::string& to)
{
    // In a directory with the sticky bit only the owner of a name, the directory's
    // owner and root may remove it: a second name of another owner's file made there
    // could not be taken back. Such a name is refused as the system refuses one.
    struct stat inDir, file;
    uid_t self = geteuid();
    if (self != 0 && fstat(Fd(dir), &inDir) == 0 && (inDir.st_mode & S_ISVTX) && inDir.st_uid != self &&
        fstatat(Fd(dir), from.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0 && file.st_uid != self)
        return OsErrNoLinks;
    return LinkNamesAt(dir, from, to);
}

int OsRenameNoReplaceAt(OsHandle dir, const std::string& from, const std::string& to)
{
    if (syscall(SYS_renameat2, Fd(dir), from.c_str(), Fd(dir), to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return LastError();
    // Without the exclusive rename, a second name is exclusive too; the first name then
    // goes, and a stop in between leaves the file under both names.
    int linked = LinkNamesAt(dir, from, to);
    if (linked == 0) {
        if (unlinkat(Fd(dir), from.c_str(), 0) != 0) {
            int err = errno;
            unlinkat(Fd(dir), to.c_str(), 0);
            return ErrorNumber(err);
        }
        return 0;
    }
    if (linked != OsErrNoLinks)
        return linked;
    // Without either, the name is claimed by an exclusive create, which only one
    // program can win; the rename then replaces only that empty claim.
    OsHandle claim = NoOsHandle;
    if (int err = OsCreateExclusiveAt(dir, to, claim))
        return err;
    close(Fd(claim));
    if (renameat(Fd(dir), from.c_str(), Fd(dir), to.c_str()) != 0) {
        int err = errno;
        unlinkat(Fd(dir), to.c_str(), 0);
        return ErrorNumber(err);
    }
    return 0;
}

int OsRenameReplaceAt(OsHandle dir, const std::string& from, const std::string& to)
{
    return renameat(Fd(dir), from.c_str(), Fd(dir), to.c_str()) == 0 ? 0 : LastError();
}

int OsDeleteAt(OsHandle dir, const std::string& name)
{
    return unlinkat(Fd(dir), name.c_str(), 0) == 0 ? 0 : LastError();
}

int OsSyncDirectoryHandle(OsHandle dir) { return fsync(Fd(dir)) == 0 ? 0 : LastError(); }

OsHandle OsStandardInput() { return STDIN_FILENO; }

int OsListDirectory(OsHandle dir, std::vector<std::string>& names)
{
    names.clear();
    // A handle of its own on the same directory: the listing moves its position.
    int fd = openat(Fd(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return LastError();
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) {
        int err = LastError();
        close(fd);
        return err;
    }
    int err = 0;
    for (;;) {
        errno = 0;
        dirent* entry = readdir(listing);
        if (entry == nullptr) {
            err = errno == 0 ? 0 : LastError();
            break;
        }
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(listing);
    return err;
}

int OsLockFile(OsHandle handle)
{
    for (;;) {
        if (flock(Fd(handle), LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return OsErrLocked;
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS)
            return OsErrNoLocks;
        return LastError();
    }
}

int OsUnlockFile(OsHandle handle) { return flock(Fd(handle), LOCK_UN) == 0 ? 0 : LastError(); }

int OsReopenRead(OsHandle handle, OsHandle& copy)
{
    copy = NoOsHandle;
    int fd = fcntl(Fd(handle), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return LastError();
    if (lseek(fd, 0, SEEK_SET) != 0) {
        int err = errno;
        close(fd);
        return ErrorNumber(err);
    }
    copy = fd;
    return 0;
}

namespace {

// The access list of a file beyond its rights bits (its named users and groups), in
// the system's own form, as an extended attribute.
const char AccessListName[] = "system.posix_acl_access";

// The access list of the open file, or nothing where it has none (or its file
// system keeps none): 0, or the error.
int ReadAccessList(int fd, std::vector<char>& list)
{
    list.clear();
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = fgetxattr(fd, AccessListName, nullptr, 0);
        if (size < 0)
            return errno == ENODATA || errno == ENOTSUP ? 0 : LastError();
        list.resize(static_cast<std::size_t>(size));
        ssize_t got = fgetxattr(fd, AccessListName, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            return 0;
        }
        list.clear();
        if (errno == ENODATA || errno == ENOTSUP)
            return 0;
        if (errno != ERANGE)
            return LastError();
    }
    return OsErrGeneral;
}

// A byte of the list as the number it is, whatever the sign of char.
unsigned Byte(char c) { return static_cast<unsigned char>(c); }

// The rights bits of the owning group that an access list really gives it: its own
// entry, within the mask. What a file without the list may give the group.
mode_t GroupRightsOfList(const std::vector<char>& list, mode_t mode)
{
    unsigned own = 7;
    unsigned mask = 7;
    // A version word, then entries of a tag, the rights and an id (4 + 8 * n bytes).
    for (std::size_t at = 4; at + 8 <= list.size(); at += 8) {
        unsigned tag = Byte(list[at]) | Byte(list[at + 1]) << 8;
        unsigned rights = Byte(list[at + 2]) & 7u;
        if (tag == 0x04)
            own = rights;
        else if (tag == 0x10)
            mask = rights;
    }
    return static_cast<mode_t>(((own & mask) << 3) | (mode & ~static_cast<mode_t>(070)));
}

}  // namespace

int OsGiveRights(OsHandle from, OsHandle to, const OsFileInfo& info)
{
    // The access list holds rights as the rights bits do: a new file gets the
    // original's, or none where the original has none, and never one that its
    // directory would hand down: a user or group that may not read or change the
    // original may not read or change its new contents either.
    // Without the original's handle there is only its information to give.
    if (from == NoOsHandle)
        return OsSetOwnerAndMode(to, info);
    std::vector<char> list;
    if (int err = ReadAccessList(Fd(from), list))
        return err;
    // The owner first, so that the list's entry for the owning group is never
    // the process's group's, not even for a moment.
    GiveOwner(Fd(to), info);
    mode_t mode = info.Mode;
    if (list.empty()) {
        // Only a list that the directory handed down is removed.
        if (fgetxattr(Fd(to), AccessListName, nullptr, 0) >= 0 && fremovexattr(Fd(to), AccessListName) != 0 &&
            errno != ENODATA)
            return LastError();
    } else if (fsetxattr(Fd(to), AccessListName, list.data(), list.size(), 0) != 0) {
        // A file system without access lists (the temporary directory of --check):
        // the owning group gets no more than the list gave it, the named ones nothing.
        if (errno != ENOTSUP)
            return LastError();
        mode = GroupRightsOfList(list, info.Mode);
    }
    // Set after the list, whose mask the group bits are: the same bits keep it.
    return fchmod(Fd(to), mode) == 0 ? 0 : LastError();
}

int OsGiveTimes(OsHandle from, OsHandle to)
{
    struct stat found {};
    if (fstat(Fd(from), &found) != 0)
        return LastError();
    const timespec times[2] = {found.st_atim, found.st_mtim};
    return futimens(Fd(to), times) == 0 ? 0 : LastError();
}

bool OsIsSeparator(char c) { return c == '/'; }

bool OsIsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool OsSameEntryName(const std::string& a, const std::string& b) { return a == b; }

std::size_t OsNameCut(const std::string& name, std::size_t most) { return std::min(name.size(), most); }

std::string OsTempDirectory()
{
    const char* given = getenv("TMPDIR");
    std::string directory = given != nullptr && given[0] == '/' ? given : "/tmp";
    if (directory.back() != '/')
        directory += '/';
    return directory;
}

namespace {

// Waits for a started program to end. An interruption of the run asks it to end,
// stays pending for the run to see, and a program that has not ended two seconds
// later is killed.
int WaitForProgram(pid_t child, int& exitCode)
{
    sigset_t awaited = InterruptionSignals();
    sigaddset(&awaited, SIGCHLD);
    int askedFor = 0;  // tenths of a second since the program was asked to end
    for (;;) {
        // A second at a time, so that an end that was not signalled is seen too.
        timespec limit{askedFor > 0 ? 0 : 1, askedFor > 0 ? 100000000L : 0};
        int got = sigtimedwait(&awaited, nullptr, &limit);
        if (got < 0 && errno != EAGAIN && errno != EINTR)
            return LastError();
        if (got > 0 && got != SIGCHLD) {
            kill(getpid(), got);
            kill(child, SIGTERM);
            sigemptyset(&awaited);
            sigaddset(&awaited, SIGCHLD);
            askedFor = 1;
        } else if (askedFor > 0 && ++askedFor > 20) {
            kill(child, SIGKILL);
        }
        int status = 0;
        pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) {
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return 0;
        }
        if (ended < 0 && errno != EINTR)
            return LastError();
    }
}

}  // namespace

int OsRunProgram(const std::vector<std::string>& words, bool& started, int& exitCode)
{
    started = false;
    exitCode = -1;
    if (words.empty())
        return OsErrNotFound;
    std::vector<std::string> copies = words;
    std::vector<char*> argv;
    for (std::string& word : copies)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // A caller that ignores the end of its children hands that on: the system would
    // then take the end of the program itself, and the run could never learn how it
    // ended. Set here, so that a run without a program makes no call for it.
    signal(SIGCHLD, SIG_DFL);
    // The program gets every signal at its default and none held back, as a program
    // started by a shell has them, not the held-back interruptions of this run.
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    if (posix_spawnattr_init(&attributes) != 0)
        return OsErrGeneral;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attributes);
        return OsErrGeneral;
    }
    sigset_t none;
    sigemptyset(&none);
    sigset_t reset;
    sigfillset(&reset);
    int err = posix_spawnattr_setsigmask(&attributes, &none);
    if (err == 0)
        err = posix_spawnattr_setsigdefault(&attributes, &reset);
    if (err == 0)
        err = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (err == 0)
        err = posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    // The end of the program is held back as the interruptions are, so that the
    // wait takes whichever comes first.
    sigset_t childEnd;
    sigemptyset(&childEnd);
    sigaddset(&childEnd, SIGCHLD);
    sigset_t kept;
    if (err == 0)
        err = sigprocmask(SIG_BLOCK, &childEnd, &kept) == 0 ? 0 : errno;
    pid_t child = -1;
    if (err == 0) {
        err = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
        if (err != 0)
            sigprocmask(SIG_SETMASK, &kept, nullptr);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (err != 0)
        return ErrorNumber(err);
    started = true;
    err = WaitForProgram(child, exitCode);
    sigprocmask(SIG_SETMASK, &kept, nullptr);
    return err;
}

int OsNameForProgram(OsHandle handle, OsHandle& kept, std::string& name)
{
    kept = NoOsHandle;
    int fd = fcntl(Fd(handle), F_DUPFD, 3);
    if (fd < 0)
        return LastError();
    kept = fd;
    name = "/dev/fd/" + std::to_string(fd);
    return 0;
}

int OsProcessId() { return static_cast<int>(getpid()); }

std::uint32_t OsUserId() { return static_cast<std::uint32_t>(geteuid()); }

void OsLocalTime(OsTime& time)
{
    std::time_t now = std::time(nullptr);
    struct tm parts {};
    localtime_r(&now, &parts);
    time.Year = parts.tm_year + 1900;
    time.Month = parts.tm_mon + 1;
    time.Day = parts.tm_mday;
    time.Hour = parts.tm_hour;
    time.Minute = parts.tm_min;
    time.Second = parts.tm_sec;
}

int OsWriteStdout(const char* data, std::size_t size) { return OsWrite(STDOUT_FILENO, data, size); }

bool OsStderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int OsWriteStderr(const char* data, std::size_t size) { return OsWrite(STDERR_FILENO, data, size); }

std::string OsErrorText(int errorNumber)
{
    if (LastSystemError == 0 || MappedNumber(LastSystemError) != errorNumber)
        return std::string();
    return std::strerror(LastSystemError);
}
