// Attacks made while a run of root's is under way: the run is paused after each of
// its file-system calls in turn (strace -e inject=CALL:delay_exit=...:when=N), and
// during the pause the other user puts a link to the prize at one of the names the
// run works with. The calls are the ones the run makes, listed first, whatever they
// are; each pause and its swap happens in a field of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <set>
#include <thread>

#include "reliability/safety.h"
#include "security/attack.h"

namespace {

constexpr int PauseMicroseconds = 250000;
constexpr unsigned Workers = 6;

struct Swap {
    const char* Name;
    std::vector<std::string> Params;
    const char* Script;  // the attacker's, in the arena, while the run is paused
    int PrizeAnswer = -1;  // the exit code of an F that counted the prize's lines
};

// Whatever was at the name is kept aside, so that only the run can lose a file.
const Swap TargetOrHoldSwaps[] = {
    {"Target",
     {"DATA.TXT", "R", "beta", "BETA"},
     "mv -f DATA.TXT .taken 2>/dev/null; ln -s ../PRIZE DATA.TXT 2>/dev/null; true"},
    {"HoldName",
     {"DATA.TXT", "R", "beta", "BETA"},
     "mv -f DATA.GET .held 2>/dev/null; ln -s ../PRIZE DATA.GET 2>/dev/null; true"},
    // Two lines of the prize hold an "e", one of the target: the answer tells which
    // file was counted.
    {"FindTarget",
     {"DATA.TXT", "F", "e"},
     "mv -f DATA.TXT .taken 2>/dev/null; ln -s ../PRIZE DATA.TXT 2>/dev/null; true",
     2},
};
const Swap OtherSwaps[] = {
    {"BackupNames",
     {"DATA.TXT", "R", "beta", "BETA"},
     "for n in 001 002 003; do mv -f DATA.$n .b$n 2>/dev/null; ln -s ../PRIZE DATA.$n 2>/dev/null; done; true"},
    // A run that logs: the log is made by its first line and swapped before the second.
    {"Log", {"DATA.TXT", "X", "a"}, "mv -f TALVORN.LOG .log 2>/dev/null; ln -s ../PRIZE TALVORN.LOG 2>/dev/null; true"},
};

bool IsFileCall(const std::string& name)
{
    static const std::set<std::string> calls{
        "open",       "openat",    "close",      "read",      "write",     "pread64",    "pwrite64",
        "lseek",      "fstat",     "newfstatat", "statx",     "stat",      "lstat",      "readlink",
        "readlinkat", "rename",    "renameat",   "renameat2", "link",      "linkat",     "unlink",
        "unlinkat",   "symlinkat", "mkdirat",    "fsync",     "fdatasync", "ftruncate",  "copy_file_range",
        "fchmod",     "fchown",    "fchmodat",   "fchownat",  "fcntl",     "getdents64", "sendfile",
    };
    return calls.count(name) != 0;
}

struct PauseResult {
    bool Paused = false;
    std::string PausedLine;
    std::vector<std::string> Problems;
    int ChangedOutside = 0;
};

PauseResult PauseAndSwap(Arena arena, const Swap& swap, const TracedCall& call)
{
    PauseResult result;
    Field field(arena);
    ScratchDir traces;
    AttackFacts facts;
    facts.OutsideBefore = OutsideState(field);
    fs::path trace = traces / "trace.txt";
    std::string injection =
        call.Name + ":delay_exit=" + std::to_string(PauseMicroseconds) + ":when=" + std::to_string(call.Ordinal);
    Started run = StartRoot(field.Dir, {"strace", "-f", "-qq", "-o", trace.string(), "-e", "inject=" + injection},
                            swap.Params, traces / "out.txt");
    int exitCode = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    while (exitCode < 0 && std::chrono::steady_clock::now() < deadline) {
        result.PausedLine = PausedLine(trace);
        if (!result.PausedLine.empty()) {
            result.Paused = true;
            if (AsOtherUser(field.Dir, swap.Script) != 0)
                result.Problems.push_back("the attacker's swap did not run");
            break;
        }
        exitCode = EndOf(run, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    facts.ExitCode = exitCode >= 0 ? exitCode : EndOf(run, true);
    if (!result.Paused)
        result.Problems.push_back("the run was never paused");
    else if (CallShape(result.PausedLine) != CallShape(call.Line))
        result.Problems.push_back("the pause went into another call: " + result.PausedLine);
    if (swap.PrizeAnswer >= 0 && facts.ExitCode == swap.PrizeAnswer)
        result.Problems.push_back("the answer was counted in the prize");
    std::vector<std::string> found = CheckAttack(field, facts, result.ChangedOutside);
    result.Problems.insert(result.Problems.end(), found.begin(), found.end());
    return result;
}

void SwapAtEveryStep(Arena arena, const Swap& swap)
{
    std::vector<TracedCall> calls;
    {
        Field field(arena);
        ScratchDir traces;
        for (const auto& call : ListCalls(field.Dir, swap.Params, traces / "listing.txt"))
            if (IsFileCall(call.Name))
                calls.push_back(call);
    }
    ASSERT_GT(calls.size(), 5u) << "the listing of the run's file-system calls is too short to be real";
    std::vector<PauseResult> results(calls.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < Workers; ++w)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < calls.size();)
                results[i] = PauseAndSwap(arena, swap, calls[i]);
        });
    for (auto& worker : workers)
        worker.join();
    int paused = 0;
    int changed = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        paused += results[i].Paused ? 1 : 0;
        changed += results[i].ChangedOutside;
        std::string text;
        for (const auto& problem : results[i].Problems)
            text += "\n  " + problem;
        EXPECT_TRUE(results[i].Problems.empty())
            << ArenaName(arena) << " directory, " << swap.Name << " swapped after " << calls[i].Line << text;
    }
    std::cout << "[ figures  ] " << swap.Name << " swapped, " << ArenaName(arena) << " directory: attacks tried "
              << calls.size() << ", steps paused " << paused << ", files changed outside the directory " << changed
              << std::endl;
}

using SwapCase = std::tuple<Arena, std::size_t>;

class NamesSwappedWhilePaused : public testing::TestWithParam<SwapCase> {
protected:
    void SetUp() override { SkipUnlessAttacksCanRun(); }
};

TEST_P(NamesSwappedWhilePaused, GainNothing)
{
    SwapAtEveryStep(std::get<0>(GetParam()), OtherSwaps[std::get<1>(GetParam())]);
}

// The target and the hold name swapped while the run works on them: only a run that
// holds the target by one handle in a held directory can keep these apart.
class TargetOrHoldSwappedDuringRun : public NamesSwappedWhilePaused {};

TEST_P(TargetOrHoldSwappedDuringRun, GainNothing)
{
    SwapAtEveryStep(std::get<0>(GetParam()), TargetOrHoldSwaps[std::get<1>(GetParam())]);
}

template <const Swap* Table>
std::string SwapName(const testing::TestParamInfo<SwapCase>& info)
{
    return std::string(Table[std::get<1>(info.param)].Name) + "_" + ArenaName(std::get<0>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Directories, NamesSwappedWhilePaused,
                         testing::Combine(testing::Values(Arena::Sticky, Arena::Owned),
                                          testing::Range<std::size_t>(0, std::size(OtherSwaps))),
                         SwapName<OtherSwaps>);
INSTANTIATE_TEST_SUITE_P(Directories, TargetOrHoldSwappedDuringRun,
                         testing::Combine(testing::Values(Arena::Sticky, Arena::Owned),
                                          testing::Range<std::size_t>(0, std::size(TargetOrHoldSwaps))),
                         SwapName<TargetOrHoldSwaps>);

}  // namespace
