#include "reliability/safety.h"
#include "support/launch.h"

#include <set>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

// The whole file in one read, fast enough for snapshots of large files.
std::string ReadWhole(const fs::path& file)
{
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return {};
    }
    std::size_t size = static_cast<std::size_t>(st.st_size);
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, bytes.data() + got, size - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    bytes.resize(got);
    return bytes;
}

}  // namespace

Snapshot TakeSnapshot(const fs::path& dir)
{
    Snapshot snapshot;
    for (const auto& entry : fs::directory_iterator(dir)) {
        EntryState state;
        if (!LookAtEntry(entry.path(), state))
            continue;
        if (state.IsRegular)
            state.Bytes = ReadWhole(entry.path());
        snapshot[entry.path().filename().string()] = state;
    }
    return snapshot;
}

bool IsTempName(const std::string& name)
{
    static const std::regex temp(R"(^\.talvorn\..*\.tmp$)");
    return std::regex_match(name, temp);
}

bool IsHoldName(const std::string& name)
{
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".GET") == 0;
}

namespace {

std::string Shown(const std::string& bytes)
{
    std::string shown;
    for (char c : bytes.substr(0, 60)) {
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else
            shown += c;
    }
    return "\"" + shown + (bytes.size() > 60 ? "...\"" : "\"");
}

bool SameFile(const EntryState& a, const EntryState& b)
{
    return a.IsRegular == b.IsRegular && a.IsLink == b.IsLink && a.Inode == b.Inode && a.Bytes == b.Bytes &&
           a.Mode == b.Mode;
}

// Every entry that stood before and is not the target must still be there, the same
// file with the same bytes; the log may only have grown.
void CheckOthers(const Snapshot& before, const Snapshot& after, const std::string& target,
                 std::vector<std::string>& problems)
{
    for (const auto& [name, was] : before) {
        if (name == target)
            continue;
        auto now = after.find(name);
        if (now == after.end()) {
            problems.push_back(name + " was deleted or renamed");
            continue;
        }
        if (name == "TALVORN.LOG") {
            if (now->second.Inode != was.Inode || now->second.Bytes.compare(0, was.Bytes.size(), was.Bytes) != 0)
                problems.push_back("the log was replaced or rewritten, not appended to");
            continue;
        }
        if (!SameFile(was, now->second))
            problems.push_back(name + " was replaced or changed");
    }
}

}  // namespace

std::vector<std::string> CheckEndedRun(const Snapshot& before, const Snapshot& after, const EditFacts& facts,
                                       int exitCode)
{
    std::vector<std::string> problems;
    CheckOthers(before, after, facts.Target, problems);
    bool backupMade = false;
    for (const auto& [name, now] : after) {
        if (before.count(name))
            continue;
        if (IsTempName(name))
            problems.push_back("temporary file " + name + " left");
        else if (IsHoldName(name))
            problems.push_back("hold file " + name + " left");
        else if (name == facts.Backup && exitCode == 0)
            backupMade = true;
        else if (name != "TALVORN.LOG")
            problems.push_back("new file " + name + " left");
    }
    auto was = before.find(facts.Target);
    auto now = after.find(facts.Target);
    if (was == before.end())
        return problems;
    if (now == after.end()) {
        problems.push_back("the target " + facts.Target + " is missing");
        return problems;
    }
    bool unchanged = SameFile(was->second, now->second) && was->second.ModifiedNs == now->second.ModifiedNs;
    if (exitCode != 0 || !backupMade) {
        if (!unchanged)
            problems.push_back("exit code " + std::to_string(exitCode) + " but the target is not the same file: " +
                               Shown(now->second.Bytes) + " instead of " + Shown(was->second.Bytes));
        if (exitCode == 0 && facts.NewKnown && facts.NewBytes != was->second.Bytes)
            problems.push_back("exit code 0 without the change");
        return problems;
    }
    const EntryState& backup = after.at(facts.Backup);
    if (backup.Bytes != was->second.Bytes || backup.Inode != was->second.Inode)
        problems.push_back("the backup is not the previous file: " + Shown(backup.Bytes));
    if (facts.NewKnown && now->second.Bytes != facts.NewBytes)
        problems.push_back("the target holds " + Shown(now->second.Bytes) + " instead of the new contents " +
                           Shown(facts.NewBytes));
    if (now->second.Mode != was->second.Mode)
        problems.push_back("the target's rights changed");
    return problems;
}

std::vector<std::string> CheckKilledRun(const Snapshot& before, const Snapshot& after, const EditFacts& facts)
{
    std::vector<std::string> problems;
    CheckOthers(before, after, facts.Target, problems);
    const EntryState& was = before.at(facts.Target);
    bool oldKept = false;
    bool holdComplete = false;
    for (const auto& [name, now] : after) {
        if (before.count(name) || IsTempName(name))
            continue;
        if (name == facts.Hold || name == facts.Backup) {
            if (!SameFile(was, now))
                problems.push_back(name + " is not the complete previous file: " + Shown(now.Bytes));
            else
                oldKept = true;
            if (name == facts.Hold)
                holdComplete = SameFile(was, now);
        } else if (name != "TALVORN.LOG") {
            problems.push_back("new file " + name + " left");
        }
    }
    auto now = after.find(facts.Target);
    if (now == after.end()) {
        if (!holdComplete)
            problems.push_back("the target's name is empty without a complete hold file");
    } else if (now->second.Bytes == was.Bytes) {
        oldKept = true;
    } else if (!facts.NewKnown || now->second.Bytes != facts.NewBytes) {
        problems.push_back("the target holds neither the previous nor the new contents: " +
                           Shown(now->second.Bytes));
    }
    if (!oldKept)
        problems.push_back("the previous contents are nowhere complete");
    return problems;
}

int RunTimeErrorNumber(const std::string& output)
{
    static const std::regex line(R"(^Runtime error ([0-9]{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n$)");
    std::smatch found;
    if (!std::regex_match(output, found, line))
        return -1;
    return std::stoi(found[1].str());
}

namespace {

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
    while (i < line.size() && (std::isdigit(static_cast<unsigned char>(line[i])) != 0 || line[i] == ' '))
        ++i;
    std::size_t open = line.find('(', i);
    if (open == std::string::npos || line.compare(i, 3, "+++") == 0 || line.compare(i, 3, "---") == 0 ||
        line.compare(i, 4, "<...") == 0)
        return "";
    rest = line.substr(i);
    return line.substr(i, open - i);
}

}  // namespace

std::vector<TracedCall> ListCalls(const fs::path& dir, const std::vector<std::string>& params,
                                  const fs::path& traceFile)
{
    RunWrapped(dir, {"strace", "-f", "-qq", "-o", traceFile.string()}, params);
    std::vector<TracedCall> calls;
    std::map<std::string, int> counts;
    bool started = false;
    for (const auto& line : ReadLines(traceFile)) {
        std::string rest;
        std::string name = CallName(line, rest);
        if (name.empty())
            continue;
        int ordinal = ++counts[name];
        if (!started && name == "rt_sigprocmask" && rest.find("SIG_BLOCK, [HUP INT TERM]") != std::string::npos)
            started = true;
        if (!started || name == "exit_group" || name == "exit")
            continue;
        calls.push_back(TracedCall{name, ordinal, rest});
    }
    return calls;
}

RunResult RunInjected(const fs::path& dir, const std::string& injection, const std::vector<std::string>& params,
                      const fs::path& traceFile)
{
    return RunWrapped(dir, {"strace", "-f", "-qq", "-o", traceFile.string(), "-e", "inject=" + injection}, params);
}

std::string InjectedLine(const fs::path& traceFile)
{
    std::string signalled;
    std::string last;
    for (const auto& line : ReadLines(traceFile)) {
        std::string rest;
        if (line.find("(INJECTED)") != std::string::npos && !CallName(line, rest).empty())
            return rest;
        // A signal injected on entry: the call it came at is the last one shown.
        if (line.find("--- SIG") != std::string::npos || line.find("+++ killed by") != std::string::npos) {
            std::size_t cut = last.find(" <unfinished ...>");
            return cut == std::string::npos ? last : last.substr(0, cut);
        }
        if (!CallName(line, rest).empty())
            last = rest;
    }
    return "";
}

std::string CallShape(const std::string& line)
{
    // The name and the arguments that say which call it is (the descriptor, or the
    // path after AT_FDCWD); what the call hands back differs when it failed.
    std::size_t open = line.find('(');
    if (open == std::string::npos)
        return line;
    std::size_t end = line.find_first_of(",)", open);
    std::string shape = line.substr(0, end);
    if (shape.substr(open + 1) == "AT_FDCWD" && end != std::string::npos && line[end] == ',') {
        std::size_t next = line.find_first_of(",)", end + 1);
        shape = line.substr(0, next);
    }
    // An argument the call fills in shows differently when it failed.
    char first = open + 1 < line.size() ? line[open + 1] : '[';
    if (first == '[' || first == '{' || line.compare(open + 1, 2, "0x") == 0)
        shape = line.substr(0, open);
    shape = std::regex_replace(shape, std::regex("0x[0-9a-f]+"), "0x");
    shape = std::regex_replace(shape, std::regex("[0-9]+"), "N");
    return shape;
}

StartedRun StartTalvorn(const fs::path& dir, const std::vector<std::string>& params, const fs::path& outputFile)
{
    std::vector<std::string> words{TALVORN_PATH};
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
    result.Output = ReadBytes(run.OutputFile);
    return result;
}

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

bool FullReliabilityRun()
{
    const char* full = std::getenv("TALVORN_FULL_RELIABILITY");
    return full != nullptr && std::string(full) == "1";
}

bool CanMountTmpfs(const fs::path& where, const std::string& size)
{
    std::string options = "size=" + size + ",mode=0777";
    return mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

void UnmountTmpfs(const fs::path& where) { umount2(where.c_str(), MNT_DETACH); }

bool IsMemoryCall(const std::string& name)
{
    static const std::set<std::string> memory{"mmap", "munmap", "brk", "mremap", "mprotect", "madvise"};
    return memory.count(name) != 0;
}
