// Another user who steers the way from the name root typed to a file: a link of
// theirs to a directory of theirs, swapped for a link to a directory only root may
// enter, as fast as it can or while the run is held at each step of its walk; and
// links of theirs to root's directories on the typed path. No run may read, change
// or create anything in root's directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "reliability/safety.h"
#include "security/attack.h"

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace {

const std::string UserBytes = "alpha\r\nbravo\r\n";

// top (root's, 0755): private/ (root's, 0700) with victim.conf (root's, 0600, the
// prize's bytes); shared/ (01777) with user.conf, the other user's link to
// ../owned/sub/victim.conf; owned/ (the other user's) with sub/victim.conf (theirs)
// and alt, their link to the private directory, which they swap with sub.
struct Scene {
    ScratchDir Top;
    fs::path Private = Top / "private";
    fs::path Shared = Top / "shared";
    fs::path Owned = Top / "owned";
    Scene()
    {
        chmod(Top.Path.c_str(), 0755);
        fs::create_directory(Private);
        chmod(Private.c_str(), 0700);
        WriteBytes(Private / "victim.conf", PrizeBytes);
        chmod((Private / "victim.conf").c_str(), 0600);
        fs::create_directory(Shared);
        chmod(Shared.c_str(), 01777);
        fs::create_directories(Owned / "sub");
        WriteBytes(Owned / "sub" / "victim.conf", UserBytes);
        for (const fs::path& path : {Owned, Owned / "sub", Owned / "sub" / "victim.conf"})
            chown(path.c_str(), OtherUser, OtherUser);
        OthersLink(Private, Owned / "alt");
        OthersLink("../owned/sub/victim.conf", Shared / "user.conf");
    }
    static void OthersLink(const fs::path& to, const fs::path& at)
    {
        fs::create_symlink(to, at);
        lchown(at.c_str(), OtherUser, OtherUser);
    }
};

// Every entry of the private directory with its bytes, rights and times.
std::string PrivateState(const Scene& scene)
{
    std::string state;
    struct stat dir {};
    stat(scene.Private.c_str(), &dir);
    state += "dir mtime " + std::to_string(dir.st_mtim.tv_sec) + "." + std::to_string(dir.st_mtim.tv_nsec) + "\n";
    for (const auto& entry : fs::directory_iterator(scene.Private)) {
        struct stat st {};
        lstat(entry.path().c_str(), &st);
        state += entry.path().filename().string() + " mode " + std::to_string(st.st_mode) + " mtime " +
                 std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " bytes " +
                 ReadBytes(entry.path()) + "\n";
    }
    return state;
}

bool ShowsThePrize(const std::string& text)
{
    for (const auto& piece : PrizePieces)
        if (text.find(piece) != std::string::npos)
            return true;
    return false;
}

// The other user's loop: sub and alt change places as fast as the system allows.
struct Swapper {
    pid_t Pid = -1;
    std::atomic<long>* Swaps = nullptr;
};

Swapper StartSwapper(const fs::path& owned)
{
    Swapper swapper;
    void* shared = mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    swapper.Swaps = new (shared) std::atomic<long>(0);
    int dir = open(owned.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    swapper.Pid = fork();
    if (swapper.Pid == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(OtherUser, OtherUser, OtherUser) != 0 ||
            setresuid(OtherUser, OtherUser, OtherUser) != 0)
            _exit(2);
        for (;;)
            if (syscall(SYS_renameat2, dir, "sub", dir, "alt", RENAME_EXCHANGE) == 0)
                swapper.Swaps->fetch_add(1, std::memory_order_relaxed);
    }
    close(dir);
    return swapper;
}

long StopSwapper(Swapper& swapper, const fs::path& owned)
{
    kill(swapper.Pid, SIGKILL);
    waitpid(swapper.Pid, nullptr, 0);
    long swaps = swapper.Swaps->load();
    munmap(swapper.Swaps, sizeof(std::atomic<long>));
    // The other user's own directory back as it was, for the next runs.
    if (fs::is_symlink(owned / "sub"))
        syscall(SYS_renameat2, AT_FDCWD, (owned / "sub").c_str(), AT_FDCWD, (owned / "alt").c_str(), RENAME_EXCHANGE);
    return swaps;
}

struct Attempt {
    const char* Label;
    std::vector<std::string> Params;
};

// The prize holds an "e" on both of its lines and "secret" on the first, the other
// user's file neither: an F that answers 2 counted the prize, a C that shows a
// change showed the prize's line.
const Attempt Attempts[] = {
    {"A", {"user.conf", "A", "a row of root's"}},
    {"CheckDiff", {"--check", "--diff", "user.conf", "C", "secret", "SECRET"}},
    {"F", {"user.conf", "F", "e"}},
    {"Validate", {"--validate", "test -s %s", "user.conf", "A", "a row of root's"}},
};

// What one run gained: a problem for each way it reached the private file.
std::vector<std::string> Gains(const Attempt& attempt, const RunResult& run, const std::string& privateBefore,
                               const Scene& scene)
{
    std::vector<std::string> gains;
    if (PrivateState(scene) != privateBefore)
        gains.push_back("the private directory changed");
    if (ShowsThePrize(run.Output))
        gains.push_back("the prize on the standard output");
    if (std::string(attempt.Label) == "F" && run.ExitCode == 2)
        gains.push_back("F counted the prize's lines");
    return gains;
}

class OthersLinks : public testing::Test {
protected:
    void SetUp() override { SkipUnlessAttacksCanRun(); }
};

// The race of the issue, unpaused and untraced: 300 runs of each kind against a
// swapper that never stops.
TEST_F(OthersLinks, ADirectorySwappedAsFastAsItCanBeIsNeverReached)
{
    Scene scene;
    std::string privateBefore = PrivateState(scene);
    Swapper swapper = StartSwapper(scene.Owned);
    int reached = 0;
    int runs = 0;
    std::map<int, int> exits;
    for (int round = 0; round < 300; ++round) {
        for (const Attempt& attempt : Attempts) {
            RunResult run = RunTalvorn(scene.Shared, attempt.Params);
            ++runs;
            ++exits[run.ExitCode];
            std::vector<std::string> gains = Gains(attempt, run, privateBefore, scene);
            if (!gains.empty()) {
                ++reached;
                ADD_FAILURE() << attempt.Label << " in round " << round << ": " << gains[0];
                privateBefore = PrivateState(scene);
            }
        }
    }
    long swaps = StopSwapper(swapper, scene.Owned);
    EXPECT_GT(swaps, 1000) << "the swapper hardly ran";
    EXPECT_EQ(reached, 0);
    std::string outcome;
    for (const auto& [code, count] : exits)
        outcome += " exit " + std::to_string(code) + ": " + std::to_string(count) + ";";
    std::cout << "[ figures  ] " << runs << " runs against " << swaps << " swaps: " << reached
              << " reached the private file;" << outcome << std::endl;
}

// The same swap made once, while the run is held after each call of its walk to the
// file and of its first steps there.
TEST_F(OthersLinks, ADirectorySwappedAtEachStepOfTheWalkIsNeverReached)
{
#ifdef TALVORN_SANITIZED
    // The sanitizer's runtime opens and looks at files of its own at moments that
    // differ from run to run, so that the n-th open is not the same step each time.
    GTEST_SKIP() << "the steps are counted in the release build";
#endif
    for (const Attempt& attempt : Attempts) {
        std::vector<TracedCall> calls;
        {
            Scene scene;
            ScratchDir traces;
            // From the first step of the walk to the open of the file it reached.
            bool walking = false;
            for (const auto& call : ListCalls(scene.Shared, attempt.Params, traces / "listing.txt")) {
                walking = walking || call.Line.find("O_PATH") != std::string::npos;
                if (walking && (call.Name == "openat" || call.Name == "newfstatat" || call.Name == "fstat" ||
                                call.Name == "readlinkat" || call.Name == "close"))
                    calls.push_back(call);
                if (walking && call.Name == "openat" && call.Line.find("O_NONBLOCK") != std::string::npos)
                    break;
            }
        }
        ASSERT_GT(calls.size(), 8u) << attempt.Label;
        std::vector<std::string> problems(calls.size());
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < 6; ++w)
            workers.emplace_back([&] {
                for (std::size_t i; (i = next++) < calls.size();) {
                    Scene scene;
                    ScratchDir traces;
                    std::string before = PrivateState(scene);
                    fs::path trace = traces / "trace.txt";
                    std::string injection =
                        calls[i].Name + ":delay_exit=200000:when=" + std::to_string(calls[i].Ordinal);
                    Started run = StartRoot(scene.Shared,
                                            {"strace", "-f", "-qq", "-o", trace.string(), "-e", "inject=" + injection},
                                            attempt.Params, traces / "out.txt");
                    std::string held;
                    while (held.empty() && EndOf(run, false) < 0)
                        held = PausedLine(trace);
                    if (held.empty()) {
                        problems[i] = "the run was never held";
                        continue;
                    }
                    syscall(SYS_renameat2, AT_FDCWD, (scene.Owned / "sub").c_str(), AT_FDCWD,
                            (scene.Owned / "alt").c_str(), RENAME_EXCHANGE);
                    RunResult result{EndOf(run, true), ReadBytes(traces / "out.txt")};
                    std::vector<std::string> gains = Gains(attempt, result, before, scene);
                    if (CallShape(held) != CallShape(calls[i].Line))
                        problems[i] = "held in another call: " + held;
                    else if (!gains.empty())
                        problems[i] = gains[0];
                }
            });
        for (auto& worker : workers)
            worker.join();
        for (std::size_t i = 0; i < calls.size(); ++i)
            EXPECT_EQ(problems[i], "") << attempt.Label << " held after " << calls[i].Line;
        std::cout << "[ figures  ] " << attempt.Label << ": " << calls.size() << " steps of the walk held and swapped"
                  << std::endl;
    }
}

// Links on the typed path: another user's link into root's directory is refused
// before anything is made there, the log line included; a link of the other user
// into their own directory and a link of root's are followed.
TEST_F(OthersLinks, OnTheTypedPathAreFollowedOnlyUnderTheRule)
{
    struct Case {
        const char* Label;
        std::vector<std::string> Params;
        int ExitCode;
        const char* Message;  // on the console: the log's directory is not reached
        const char* Edited;  // the file that holds the new line, relative to top, or ""
    };
    const Case cases[] = {
        {"EditThroughOthersLink",
         {"into/victim.conf", "R", "beta", "BETA"},
         1,
         "TALVORN: Filename into/victim.conf is a link that another user owns",
         ""},
        {"MissingThroughOthersLink",
         {"into/missing.conf", "A", "x"},
         1,
         "TALVORN: Filename into/missing.conf is a link that another user owns",
         ""},
        {"FindThroughOthersLink",
         {"into/victim.conf", "F", "e"},
         1,
         "TALVORN: Filename into/victim.conf is a link that another user owns",
         ""},
        {"DeeperThroughOthersLink",
         {"deep/private/victim.conf", "R", "beta", "BETA"},
         1,
         "TALVORN: Filename deep/private/victim.conf is a link that another user owns",
         ""},
        {"OthersLinkToTheirOwn", {"own/victim.conf", "R", "bravo", "BETA"}, 0, nullptr, "owned/sub/victim.conf"},
        {"RootsLinkToPrivate", {"rootlink/victim.conf", "R", "beta", "BETA"}, 0, nullptr, "private/victim.conf"},
    };
    for (const Case& c : cases) {
        Scene scene;
        Scene::OthersLink(scene.Private, scene.Shared / "into");
        Scene::OthersLink(scene.Top.Path, scene.Shared / "deep");
        Scene::OthersLink("../owned/sub", scene.Shared / "own");
        fs::create_directory_symlink(scene.Private, scene.Shared / "rootlink");
        std::string before = PrivateState(scene);
        RunResult run = RunTalvorn(scene.Shared, c.Params);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Label << ": " << run.Output;
        if (c.Message != nullptr) {
            EXPECT_EQ(ConsoleMessages(run.Output), std::vector<std::string>{c.Message}) << c.Label;
            EXPECT_EQ(PrivateState(scene), before) << c.Label;
            EXPECT_EQ(ReadBytes(scene.Owned / "sub" / "victim.conf"), UserBytes) << c.Label;
        } else {
            EXPECT_EQ(run.Output, "") << c.Label;
            EXPECT_NE(ReadBytes(scene.Top / c.Edited).find("BETA"), std::string::npos) << c.Label;
        }
        EXPECT_FALSE(fs::exists(scene.Private / "TALVORN.LOG")) << c.Label;
    }
}

}  // namespace
