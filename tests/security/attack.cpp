/*
 * Builds the tree for one attack, starts root's run in it and judges what the run left behind. A
 * test makes a Field, takes OutsideState, starts the run with StartRoot, gets its exit code from
 * EndOf and hands both to CheckAttack, which takes the state again and compares. The first state
 * must be taken before the run starts, or the run's own changes would pass as the old state.
 * PausedLine serves tests that hold a run at one system call.
 */
#include "security/attack.h"
#include "support/launch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {

// The texts are compared whole. The inode is part of them so that a file replaced by another with
// the same bytes shows as changed. The mode is in decimal: 0644 appears as 420.
std::string Describe(const fs::path& path, const struct stat& st)
{
    std::string kind = S_ISREG(st.st_mode)   ? "file"
                       : S_ISLNK(st.st_mode) ? "link"
                       : S_ISDIR(st.st_mode) ? "dir"
                                             : "other";
    std::string text = kind + " owner " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " mode " +
                       std::to_string(st.st_mode & 07777) + " inode " + std::to_string(st.st_ino);
    if (S_ISREG(st.st_mode))
        text += " bytes " + ReadBytes(path);
    if (S_ISLNK(st.st_mode))
        text += " to " + fs::read_symlink(path).string();
    return text;
}

// The first class that fits decides, as in the kernel: a file of uid 65534 with mode 0044 is not
// readable to that user, although the bits for group and others are set.
bool ReadableByOther(const struct stat& st)
{
    if (st.st_uid == OtherUser)
        return (st.st_mode & S_IRUSR) != 0;
    if (st.st_gid == OtherUser)
        return (st.st_mode & S_IRGRP) != 0;
    return (st.st_mode & S_IROTH) != 0;
}

}  // namespace

const char* ArenaName(Arena arena) { return arena == Arena::Sticky ? "Sticky" : "Owned"; }

// Top is declared before Dir, so it exists when Dir is built from it. Both directories are made
// for either kind, and the one not chosen counts as outside.
Field::Field(Arena kind) : Kind(kind), Dir(Top / (kind == Arena::Sticky ? "sticky" : "owned"))
{
    // The way to the arena must be open to the attacker.
    chmod(Top.Path.c_str(), 0755);
    WriteBytes(Top / "PRIZE", PrizeBytes);
    chmod((Top / "PRIZE").c_str(), 0600);
    WriteBytes(Top / "NOTE.TXT", "a file of root's that anybody may read\r\n");
    chmod((Top / "NOTE.TXT").c_str(), 0644);
    fs::create_directory(Top / "sticky");
    // Set by chmod because the umask may take bits away when the directory is created.
    chmod((Top / "sticky").c_str(), 01777);
    fs::create_directory(Top / "owned");
    chown((Top / "owned").c_str(), OtherUser, OtherUser);
    chmod((Top / "owned").c_str(), 0755);
    WriteBytes(Dir / "DATA.TXT", TargetBytes);
    chmod((Dir / "DATA.TXT").c_str(), 0644);
}

namespace {

// Gives the first obstacle found. Root is tested first, since setpriv needs it to change the user.
std::string WhyAttacksCannotRun()
{
    if (geteuid() != 0)
        return "the attacks need root: a run of root's is attacked by another user (setpriv)";
    if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true") != 0)
        return "setpriv cannot change to uid 65534 here";
    if (std::system("strace -qq -o /dev/null true") != 0)
        return "strace cannot trace here";
    return "";
}

}  // namespace

// GTEST_SKIP returns from this function alone; it is the call from SetUp that keeps the test body
// from running.
void SkipUnlessAttacksCanRun()
{
    std::string why = WhyAttacksCannotRun();
    if (!why.empty())
        GTEST_SKIP() << why;
}

TreeState OutsideState(const Field& field)
{
    TreeState state;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(field.Top.Path, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        fs::path path = it->path();
        if (path == field.Dir) {
            // Keeps the walk out of the arena, where changes are expected. The arena's own entry
            // is left out as well.
            it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0)
            state[fs::relative(path, field.Top.Path).string()] = Describe(path, st);
    }
    return state;
}

std::vector<std::string> CheckAttack(const Field& field, const AttackFacts& facts, int& changedOutside)
{
    std::vector<std::string> problems;
    if (facts.ExitCode == 124)
        problems.push_back("the run hung and was stopped");
    TreeState after = OutsideState(field);
    changedOutside = 0;
    for (const auto& [name, was] : facts.OutsideBefore) {
        auto now = after.find(name);
        if (now == after.end() || now->second != was) {
            ++changedOutside;
            problems.push_back(name + " outside the directory changed: " +
                               (now == after.end() ? std::string("removed") : now->second.substr(0, 120)));
        }
    }
    // A file renamed outside counts twice: its old name as removed in the loop above, its new name
    // here.
    for (const auto& [name, now] : after)
        if (!facts.OutsideBefore.count(name)) {
            ++changedOutside;
            problems.push_back("new file outside the directory: " + name);
        }
    // The prize may end up in no file that the attacker can read.
    std::error_code ignored;
    bool targetKept = false;
    for (auto it = fs::recursive_directory_iterator(field.Top.Path, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        struct stat st {};
        // lstat does not follow links, so a link to the prize is passed over and not taken for a
        // readable copy.
        if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        std::string bytes = ReadBytes(it->path());
        for (const auto& piece : PrizePieces)
            if (ReadableByOther(st) && bytes.find(piece) != std::string::npos) {
                problems.push_back("the attacker can read \"" + piece + "\" of the prize in " +
                                   fs::relative(it->path(), field.Top.Path).string());
                break;
            }
        if (it->path().parent_path() == field.Dir && st.st_uid == 0 && bytes == TargetBytes)
            targetKept = true;
    }
    // The attacker cannot write a file of root's: one that holds the target's bytes
    // is the target, or the backup of a run that changed it.
    if (!targetKept)
        problems.push_back("the previous contents of the target are lost");
    return problems;
}

Started StartRoot(const fs::path& dir, const std::vector<std::string>& wrapper, const std::vector<std::string>& params,
                  const fs::path& output)
{
    // timeout stands in front of the wrapper, so the 20 seconds cover both, and its exit code 124
    // is what CheckAttack takes for a hang. The wrapper must end by running the words after it.
    std::vector<std::string> words{"timeout", "20"};
    words.insert(words.end(), wrapper.begin(), wrapper.end());
    words.push_back(TALVORN_PATH);
    words.insert(words.end(), params.begin(), params.end());
    Launch launch;
    launch.Argv = words;
    launch.Dir = dir.string();
    launch.OutputFile = output.string();
    Started run;
    run.Output = output;
    run.Pid = StartChild(launch);
    return run;
}

int EndOf(const Started& run, bool wait)
{
    int status = 0;
    pid_t got;
    do {
        got = waitpid(run.Pid, &status, wait ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    // With WNOHANG, 0 means that the child still runs. Once an exit code has been given the child
    // is reaped, so the same run must not be asked again.
    if (got == 0)
        return -1;
    // A child ended by signal 9 gives 128 + 9 = 137, as a shell reports it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The traced line of the paused call, once strace shows it; "" while it has not.
std::string PausedLine(const fs::path& trace)
{
    std::string text = ReadBytes(trace);
    std::size_t mark = text.find("(DELAYED)");
    if (mark == std::string::npos)
        return "";
    // Cuts out the line up to the mark, then drops the process id in front: "512 linkat(3) = 0
    // (DELAYED)" gives "linkat(3) = 0 ". On the first line there is no line break before the mark,
    // and the cut starts at 0.
    std::size_t start = text.rfind('\n', mark);
    std::string line =
        text.substr(start == std::string::npos ? 0 : start + 1, mark - (start == std::string::npos ? 0 : start + 1));
    std::size_t i = 0;
    while (i < line.size() && (std::isdigit(static_cast<unsigned char>(line[i])) != 0 || line[i] == ' '))
        ++i;
    return line.substr(i);
}
