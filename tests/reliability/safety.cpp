/*
 * Runs the program under strace to list its system calls, to make a chosen one fail or stall, and
 * to find in the trace where that happened. ListCalls gives the names and ordinals from which a
 * caller can build the injection for RunInjected or the arguments of StartPaused; InjectedLine and
 * CallShape make the outcome comparable with the listed call. A held run goes through StartPaused,
 * WaitUntilHeld and WaitPaused, in that order. The forced fallback adds its own injection to these
 * runs, so ListCalls and InjectedLine leave that call out. The rest deals with tmpfs mounts,
 * another user and a watched name.
 */
#include "reliability/safety.h"
#include "support/launch.h"

#include <set>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace {

// A file that cannot be opened gives no lines, the same as an empty one, so the trace readers
// below then answer with an empty list, "" or false.
std::vector<std::string> ReadLines(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// "1234  openat(...) = 3" gives "openat"; lines that are no call give "".
std::string CallName(const std::string& line, std::string& rest)
{
    std::size_t i = 0;
    // With -f and -o, strace puts the process id and some padding before the name.
    while (i < line.size() && (std::isdigit(static_cast<unsigned char>(line[i])) != 0 || line[i] == ' '))
        ++i;
    std::size_t open = line.find('(', i);
    // The "<..." half of a call that was cut in two is dropped here, so such a call is counted
    // once, by its first half.
    if (open == std::string::npos || line.compare(i, 3, "+++") == 0 || line.compare(i, 3, "---") == 0 ||
        line.compare(i, 4, "<...") == 0)
        return "";
    // Set only when a name is returned: the line without its process id, starting at the name.
    rest = line.substr(i);
    return line.substr(i, open - i);
}

}  // namespace

namespace {

std::string FallbackName()
{
    const char* value = std::getenv("TALVORN_TEST_FALLBACK");
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

// The injections have no "when=" part, so the call fails each time it is made. The names must stay
// in step with FallbackCall, or a forced failure would be taken for the fault under test.
std::vector<std::string> FallbackArgs()
{
    std::string which = FallbackName();
    if (which == "links")
        return {"-e", "inject=linkat:error=EPERM"};
    if (which == "rename")
        return {"-e", "inject=renameat2:error=EINVAL"};
    // An unset variable and an unknown value both end here; StartTalvorn takes the empty list to
    // mean that no strace is needed.
    return {};
}

std::string FallbackCall()
{
    std::string which = FallbackName();
    return which == "links" ? "linkat" : which == "rename" ? "renameat2" : "";
}

// Without a fallback FallbackCall gives "", which an empty name would match but for the first
// test.
bool IsFallbackCall(const std::string& name) { return !name.empty() && name == FallbackCall(); }

std::vector<TracedCall> ListCalls(const fs::path& dir, const std::vector<std::string>& params,
                                  const fs::path& traceFile)
{
    std::vector<std::string> wrapper{"strace", "-f", "-qq", "-o", traceFile.string()};
    for (const auto& word : FallbackArgs())
        wrapper.push_back(word);
    RunWrapped(dir, wrapper, params);
    std::vector<TracedCall> calls;
    std::map<std::string, int> counts;
    bool started = false;
    // The calls of the run itself: a program it starts is traced too, but a fault
    // is injected by its number among the calls of one process.
    std::string runPid;
    for (const auto& line : ReadLines(traceFile)) {
        std::string pid = line.substr(0, line.find(' '));
        // The first line comes from the program strace started, so its process id marks the run.
        if (runPid.empty())
            runPid = pid;
        if (pid != runPid)
            continue;
        std::string rest;
        std::string name = CallName(line, rest);
        if (name.empty())
            continue;
        // Counted from the first line on, before the start mark is seen, because strace's "when="
        // counts from there too. If start-up made three openat calls before the mark, the first
        // openat listed has ordinal 4, and "when=4" hits it.
        int ordinal = ++counts[name];
        // In strace's notation "~[...]" is every signal but those named. The marking call is
        // itself the first one listed; a trace without it gives an empty list.
        if (!started && name == "rt_sigprocmask" &&
            rest.find("SIG_BLOCK, ~[ILL TRAP ABRT BUS FPE KILL SEGV") != std::string::npos)
            started = true;
        // A call that the forced fallback fails is not taken apart further.
        if (!started || name == "exit_group" || name == "exit" || IsFallbackCall(name))
            continue;
        calls.push_back(TracedCall{name, ordinal, rest});
    }
    return calls;
}

RunResult RunInjected(const fs::path& dir, const std::string& injection, const std::vector<std::string>& params,
                      const fs::path& traceFile)
{
    // The fallback's injection follows as a further -e option, so both act in the same run.
    std::vector<std::string> wrapper{"strace", "-f", "-qq", "-o", traceFile.string(), "-e", "inject=" + injection};
    for (const auto& word : FallbackArgs())
        wrapper.push_back(word);
    return RunWrapped(dir, wrapper, params);
}

// Stops at the first sign of the fault in the run's own lines. The result starts at the call's
// name, like the Line of a TracedCall, so CallShape can be applied to both and the shapes
// compared.
std::string InjectedLine(const fs::path& traceFile)
{
    std::string signalled;
    std::string last;
    std::string runPid;
    for (const auto& line : ReadLines(traceFile)) {
        std::string pid = line.substr(0, line.find(' '));
        if (runPid.empty())
            runPid = pid;
        if (pid != runPid)
            continue;
        std::string rest;
        std::string name = CallName(line, rest);
        if (line.find("(INJECTED)") != std::string::npos && !name.empty() && !IsFallbackCall(name))
            return rest;
        // A call that another process's line cut in two: its first half names it.
        if (line.find("(INJECTED)") != std::string::npos && line.find(" resumed>") != std::string::npos) {
            // The resumed half lacks the arguments, so the remembered first half is returned:
            // "write(4, "ab", 2 <unfinished ...>" gives "write(4, "ab", 2".
            std::size_t cut = last.find(" <unfinished ...>");
            return cut == std::string::npos ? last : last.substr(0, cut);
        }
        // A signal injected on entry: the call it came at is the last one shown.
        // (The end of a started program is a signal too, which nothing injected.)
        bool signal = line.find("--- SIG") != std::string::npos && line.find("--- SIGCHLD") == std::string::npos;
        if (signal || line.find("+++ killed by") != std::string::npos) {
            std::size_t cut = last.find(" <unfinished ...>");
            return cut == std::string::npos ? last : last.substr(0, cut);
        }
        // Lines without a name leave this alone, so a resumed half or a SIGCHLD line does not
        // replace the call seen before it.
        if (!name.empty())
            last = rest;
    }
    return "";
}

bool InjectedElsewhere(const fs::path& traceFile)
{
    std::string runPid;
    for (const auto& line : ReadLines(traceFile)) {
        std::string pid = line.substr(0, line.find(' '));
        if (runPid.empty())
            runPid = pid;
        // A killed process shows in a line of its own rather than on a call, hence the second
        // text.
        if (pid != runPid &&
            (line.find("(INJECTED)") != std::string::npos || line.find("+++ killed by") != std::string::npos))
            return true;
    }
    return false;
}

// For example, "openat(AT_FDCWD, "a12.txt", O_RDONLY) = 3" is cut after the path and becomes
// "openat(AT_FDCWD, "aN.txt"", while "close(5) = 0" becomes "close(N". Digits in the call's own
// name change too, so renameat2 appears as renameatN: compare a shape with another shape, not with
// a plain name.
std::string CallShape(const std::string& line)
{
    // The name and the arguments that say which call it is (the descriptor, or the
    // path after AT_FDCWD); what the call hands back differs when it failed.
    std::size_t open = line.find('(');
    if (open == std::string::npos)
        return line;
    std::size_t end = line.find_first_of(",)", open);
    std::string shape = line.substr(0, end);
    // AT_FDCWD alone would make calls on different paths look alike, so the cut moves on to the
    // end of the next argument.
    if (shape.substr(open + 1) == "AT_FDCWD" && end != std::string::npos && line[end] == ',') {
        std::size_t next = line.find_first_of(",)", end + 1);
        shape = line.substr(0, next);
    }
    // An argument the call fills in shows differently when it failed.
    char first = open + 1 < line.size() ? line[open + 1] : '[';
    // Arrays, structures and addresses as first argument leave just the name. A line that ends at
    // the parenthesis is treated the same way.
    if (first == '[' || first == '{' || line.compare(open + 1, 2, "0x") == 0)
        shape = line.substr(0, open);
    // Hexadecimal goes first: the digit pass alone would turn 0x7fa1 into NxNfaN and keep letters
    // that vary. After both passes it is Nx.
    shape = std::regex_replace(shape, std::regex("0x[0-9a-f]+"), "0x");
    shape = std::regex_replace(shape, std::regex("[0-9]+"), "N");
    return shape;
}

StartedRun StartTalvorn(const fs::path& dir, const std::vector<std::string>& params, const fs::path& outputFile)
{
    // With a forced fallback, the run goes under strace, which makes the call fail.
    std::vector<std::string> words;
    if (!FallbackArgs().empty()) {
        // The trace itself is not wanted here, only the injection, so it is thrown away.
        words = {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null"};
        for (const auto& word : FallbackArgs())
            words.push_back(word);
    }
    words.push_back(TALVORN_PATH);
    words.insert(words.end(), params.begin(), params.end());
    Launch launch;
    launch.Argv = words;
    launch.Dir = dir.string();
    launch.OutputFile = outputFile.string();
    StartedRun run;
    run.OutputFile = outputFile;
    run.Pid = StartChild(launch);
    return run;
}

RunResult WaitTalvorn(const StartedRun& run)
{
    RunResult result;
    result.ExitCode = ExitCodeOf(WaitChild(run.Pid));
    // Read after the wait, when the program has finished writing.
    result.Output = ReadBytes(run.OutputFile);
    return result;
}

// "a\r\n\r\nb" gives "a", "" and "b"; a final CR LF adds no empty line, and an empty text gives no
// lines. A lone LF stays inside its line.
std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find("\r\n", from);
        if (end == std::string::npos) {
            lines.push_back(text.substr(from));
            break;
        }
        lines.push_back(text.substr(from, end - from));
        from = end + 2;
    }
    return lines;
}

// On success the file system stays mounted, so the caller has to undo it with UnmountTmpfs, as
// SmallDisk does. Any failure to mount counts as not allowed.
bool CanMountTmpfs(const fs::path& where, const std::string& size)
{
    // Mode 0777 lets users other than root create files there, such as the one of AsOtherUser.
    std::string options = "size=" + size + ",mode=0777";
    return mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

// MNT_DETACH takes the mount out of the tree even while something still has a file open on it, so
// the directory can be removed afterwards.
void UnmountTmpfs(const fs::path& where) { umount2(where.c_str(), MNT_DETACH); }

bool RemountReadOnly(const fs::path& where)
{
    // A remount replaces the mount's flags, so nosuid and nodev are given again; left out, they
    // would be dropped.
    return mount(nullptr, where.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

bool IsMemoryCall(const std::string& name)
{
    static const std::set<std::string> memory{"mmap", "munmap", "brk", "mremap", "mprotect", "madvise"};
    return memory.count(name) != 0;
}

namespace {

const std::map<std::string, long>& HoldableCalls()
{
    // Links strace's names to the numbers that /proc shows. The numbers differ between
    // architectures, so they come from the system header. A call has to be listed here before a
    // test can hold a run at it.
    static const std::map<std::string, long> calls{
        {"openat", SYS_openat},       {"newfstatat", SYS_newfstatat},
        {"fstat", SYS_fstat},         {"flock", SYS_flock},
        {"linkat", SYS_linkat},       {"renameat", SYS_renameat},
        {"renameat2", SYS_renameat2}, {"unlinkat", SYS_unlinkat},
        {"fsync", SYS_fsync},         {"close", SYS_close},
        {"fchmod", SYS_fchmod},       {"fchown", SYS_fchown},
        {"write", SYS_write},         {"read", SYS_read},
        {"mmap", SYS_mmap},           {"fcntl", SYS_fcntl},
        {"lseek", SYS_lseek},         {"copy_file_range", SYS_copy_file_range},
    };
    return calls;
}

// The program itself: the process named talvorn below the one started.
pid_t TracedChild(pid_t top)
{
    // Searches the process tree level by level, the list growing as it is read: timeout, then
    // strace, then the program. At most 16 processes are looked at. A process that has gone gives
    // an empty name and no children, and the search goes on.
    std::vector<long> look{top};
    for (std::size_t i = 0; i < look.size() && i < 16; ++i) {
        std::string base = "/proc/" + std::to_string(look[i]);
        std::ifstream comm(base + "/comm");
        std::string name;
        comm >> name;
        if (name == "talvorn")
            return static_cast<pid_t>(look[i]);
        std::ifstream children(base + "/task/" + std::to_string(look[i]) + "/children");
        for (long pid = 0; children >> pid;)
            look.push_back(pid);
    }
    return -1;
}

// The number of the call a process is in, -1 when it is in none or is gone.
long CurrentCall(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string first;
    // The file holds "running" for a process that is not blocked; otherwise the first field is the
    // call's number, or -1 when it is blocked outside a call.
    if (!(in >> first) || first == "running")
        return -1;
    try {
        return std::stol(first);
    } catch (...) {
        return -1;
    }
}

}  // namespace

bool CanHoldAt(const std::string& call) { return HoldableCalls().count(call) != 0; }

PausedRun StartPaused(const fs::path& dir, const std::vector<std::string>& params, const std::string& call, int ordinal,
                      int delayMs, const fs::path& traceFile, const fs::path& outputFile)
{
    // timeout ends a run that hangs after 30 seconds. strace takes the delay in microseconds, so a
    // delayMs of 250 becomes "delay_exit=250000".
    std::vector<std::string> words{"timeout",
                                   "30",
                                   "strace",
                                   "-f",
                                   "-qq",
                                   "-o",
                                   traceFile.string(),
                                   "-e",
                                   "inject=" + call + ":delay_exit=" + std::to_string(delayMs * 1000) +
                                       ":when=" + std::to_string(ordinal)};
    for (const auto& word : FallbackArgs())
        words.push_back(word);
    words.push_back(TALVORN_PATH);
    words.insert(words.end(), params.begin(), params.end());
    // These pointers lead into the strings of words, which must not change or go away before
    // execvp. Building the list before the fork leaves the child with little more than system
    // calls to make.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    PausedRun run;
    run.OutputFile = outputFile;
    run.Tracer = fork();
    if (run.Tracer == 0) {
        // Opened before chdir, so a relative outputFile counts from the caller's directory; a
        // relative traceFile is opened by strace later and counts from dir.
        int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        execvp("timeout", argv.data());
        // _exit ends the child without running the parent's exit handlers or writing out its
        // buffered output a second time. 126 stands for a failed set-up, 127 for a timeout that
        // could not be started.
        _exit(127);
    }
    return run;
}

bool WaitUntilHeld(const PausedRun& run, const std::string& call)
{
    // Throws std::out_of_range for a call that is not in the table, so ask CanHoldAt first.
    long number = HoldableCalls().at(call);
    // A call that is held stays the current one for the whole delay; any other
    // passes in microseconds, so it is seen twice in a row only when held.
    int seen = 0;
    // With 2 ms of sleep per round, it gives up after 10 seconds or somewhat more.
    for (int attempt = 0; attempt < 5000; ++attempt) {
        pid_t child = TracedChild(run.Tracer);
        if (child > 0 && CurrentCall(child) == number) {
            // Three sightings in a row span at least 4 ms, so the delay given to StartPaused must
            // be well above that.
            if (++seen == 3)
                return true;
        } else {
            seen = 0;
        }
        // Zeroed because waitid with WNOHANG also returns 0 when nothing has ended; si_pid tells
        // the two apart. WNOWAIT keeps the exit status for WaitPaused.
        siginfo_t info{};
        // Ended, and left to be waited for.
        if (waitid(P_PID, static_cast<id_t>(run.Tracer), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == run.Tracer)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

RunResult WaitPaused(const PausedRun& run)
{
    // The process waited for is timeout, which passes on the exit code of what it ran, or gives
    // 124 when the time ran out.
    StartedRun started;
    started.Pid = run.Tracer;
    started.OutputFile = run.OutputFile;
    return WaitTalvorn(started);
}

int AsOtherUser(const fs::path& dir, const std::string& command)
{
    Launch launch;
    // Changing the user needs root. Without --clear-groups the command would keep the caller's
    // supplementary groups and the access they give.
    launch.Argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c", command};
    launch.Dir = dir.string();
    pid_t child = StartChild(launch);
    return child < 0 ? -1 : ExitCodeOf(WaitChild(child));
}

void StartNameWatch(NameWatch& watch, const fs::path& path)
{
    // The thread keeps a reference to watch but its own copy of path. The watch must therefore
    // stay in place until StopNameWatch has returned, and destroying it with the thread still
    // joinable would end the whole process.
    watch.Reader = std::thread([&watch, path] {
        while (!watch.Done.load()) {
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                ++watch.Failed;
            else
                close(fd);
            // Counted after the attempt, failed or not, so once the thread has ended Failed is at
            // most Opens.
            ++watch.Opens;
        }
    });
}

void StopNameWatch(NameWatch& watch)
{
    // The flag is looked at between two opens, so the counts are final only after the join. It is
    // not reset, so a further watch needs a new NameWatch.
    watch.Done.store(true);
    watch.Reader.join();
}
