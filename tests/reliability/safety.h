// Helpers for the tests that try to make a run lose a file: snapshots of a whole
// directory, the check of what a run may leave behind, the list of system calls a
// run makes, and runs with a fault, a kill or a signal put into one of them.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "support/entry_state.h"

// Every entry of a directory by its name, regular files with their bytes.
using Snapshot = std::map<std::string, EntryState>;

// Every entry directly in dir, looked at without following links.
Snapshot TakeSnapshot(const fs::path& dir);

bool IsTempName(const std::string& name);  // a temporary file of the safe rewrite
bool IsHoldName(const std::string& name);
// Calls through which a run takes or gives back memory.
bool IsMemoryCall(const std::string& name);

// What a run of one edit was expected to do, and how it ended.
struct EditFacts {
    std::string Target;        // the target's name in the directory
    std::string Hold;          // its hold file's name
    std::string Backup;        // the numbered backup a changing run makes
    std::string NewBytes;      // what the target holds after the edit; empty optional = not known
    bool NewKnown = false;
    // The run finds no second names (also under TALVORN_TEST_FALLBACK=links): its hold
    // file, and so the backup, is a copy of the previous file, which stands for it
    // with the same bytes, rights and modification time.
    bool CopyHold = false;
};

// The promise for a run that ended by itself (an exit code): the problems found,
// none when the promise was kept. An exit code of 0 must show either the new
// contents with the previous ones in the backup (both complete), or, when the run
// changed nothing, the target as it was. Any other exit code must leave the target
// the same file with the same bytes, or, after a copy hold, the copy put back. No
// hold file, no temporary file, no other file replaced, deleted or added (the log
// may only grow).
// trimmed: an older backup that a run with --keep may remove once the new backup
// stands (and only then).
std::vector<std::string> CheckEndedRun(const Snapshot& before, const Snapshot& after, const EditFacts& facts,
                                       int exitCode, const std::string& trimmed = "");

// The promise after a run was killed: the previous contents complete under the
// target's name, the hold file or the new backup; the target's name, never empty,
// holding the complete previous or new contents; every other file as it was.
// Temporary files may be left.
std::vector<std::string> CheckKilledRun(const Snapshot& before, const Snapshot& after, const EditFacts& facts,
                                        const std::string& trimmed = "");

// The run-time error line the program writes, with its error number, or -1.
int RunTimeErrorNumber(const std::string& output);

// TALVORN_TEST_FALLBACK=links makes every traced run find that the file system
// refuses hard links (linkat fails with EPERM), =rename that it has no exclusive
// rename (renameat2 fails with EINVAL): the run then takes its other way. The
// strace arguments that do it, and whether a call is the one made to fail so.
std::vector<std::string> FallbackArgs();
bool IsFallbackCall(const std::string& name);
std::string FallbackCall();  // "" without a forced fallback
bool FallbackWithoutLinks();

// One system call of a run, as strace shows it.
struct TracedCall {
    std::string Name;
    int Ordinal = 0;  // 1 for the first call of this name since the program started
    std::string Line;
};

// Runs the program under strace and lists the calls it makes from its own start-up
// (the blocking of the interruption signals) on, without the final exit.
std::vector<TracedCall> ListCalls(const fs::path& dir, const std::vector<std::string>& params,
                                  const fs::path& traceFile);

// Runs the program under strace with one injection (the part after "inject=",
// for example "write:error=EIO:when=3"), the trace written to traceFile.
RunResult RunInjected(const fs::path& dir, const std::string& injection, const std::vector<std::string>& params,
                      const fs::path& traceFile);
// The traced line that shows the injected fault, or "" when none was injected.
std::string InjectedLine(const fs::path& traceFile);
// Whether the fault also hit a program that the run started, which counts its
// calls on its own: the run then went another way after that program failed.
bool InjectedElsewhere(const fs::path& traceFile);
// A traced line without what varies from run to run (numbers, addresses, the result).
std::string CallShape(const std::string& line);

// A child that runs the program with its standard output in a file outside dir.
struct StartedRun {
    pid_t Pid = -1;
    fs::path OutputFile;
};
StartedRun StartTalvorn(const fs::path& dir, const std::vector<std::string>& params, const fs::path& outputFile);
RunResult WaitTalvorn(const StartedRun& run);

// A run held still under strace for a while as it leaves one of its system calls, so
// that a test can act on the directory at exactly that step.
struct PausedRun {
    pid_t Tracer = -1;
    fs::path OutputFile;
};
// Holds the run for delayMs as it leaves the ordinal-th call of that name.
PausedRun StartPaused(const fs::path& dir, const std::vector<std::string>& params, const std::string& call, int ordinal,
                      int delayMs, const fs::path& traceFile, const fs::path& outputFile);
// Waits until the run is held in that call: false when it ended first.
bool WaitUntilHeld(const PausedRun& run, const std::string& call);
RunResult WaitPaused(const PausedRun& run);
// Whether the held step's call is one that WaitUntilHeld can recognise.
bool CanHoldAt(const std::string& call);

// A shell command run as the unprivileged user 65534 in dir; its exit code.
int AsOtherUser(const fs::path& dir, const std::string& command);

// Lines of a text with CR LF ends (the last may lack its end).
std::vector<std::string> SplitCrLf(const std::string& text);

// TALVORN_FULL_RELIABILITY=1 in the environment asks for every point instead of the
// sample that keeps a CI run short.
bool FullReliabilityRun();

// True when the process may mount file systems (it runs as root in most CI).
bool CanMountTmpfs(const fs::path& where, const std::string& size);
void UnmountTmpfs(const fs::path& where);
// Makes a mounted file system read-only; false where that is not allowed.
bool RemountReadOnly(const fs::path& where);

// A small file system of its own at a new directory (inside a test's directory),
// unmounted before the directory goes. Mounted is false where that is not allowed.
struct SmallDisk {
    fs::path Path;
    bool Mounted = false;
    SmallDisk(const fs::path& where, const std::string& size) : Path(where)
    {
        fs::create_directory(Path);
        Mounted = CanMountTmpfs(Path, size);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk()
    {
        if (Mounted)
            UnmountTmpfs(Path);
    }
};

// Opens a file by its name over and over, on a thread of its own, from StartNameWatch
// until StopNameWatch: how many opens there were, and how many of them failed.
struct NameWatch {
    std::atomic<bool> Done{false};
    std::atomic<long> Opens{0};
    std::atomic<long> Failed{0};
    std::thread Reader;
};
void StartNameWatch(NameWatch& watch, const fs::path& path);
void StopNameWatch(NameWatch& watch);
