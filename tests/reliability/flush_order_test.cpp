// The order in which a run puts things on disk, read from its traced calls: a file
// gets its rights before it is flushed, and is flushed before it takes a name that
// others depend on; the hold name is flushed with its directory before new contents
// take the target's name; the backup's name is flushed before the run ends; a log
// line is flushed before the run ends. A power cut keeps only what was flushed, so
// each of these is what stands between a cut and a lost or unreadable file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "reliability/edit_cases.h"

namespace {

// The calls of a trace that put something on disk, by the file they act on.
struct DiskStep {
    std::string What;  // "create", "rights", "flush", "name", "write", "remove"
    int Fd = -1;  // the handle the step is made on (for a name: the directory's)
    std::string Name;  // the file's name (for "name": the name it takes)
    std::string From;  // for "name": the name it had ("" for a second name)
};

int FirstNumber(const std::string& line, std::size_t from) { return std::atoi(line.c_str() + from); }

int Result(const std::string& line)
{
    std::size_t eq = line.rfind(" = ");
    return eq == std::string::npos ? -1 : FirstNumber(line, eq + 3);
}

// The quoted strings of a traced line, in order.
std::vector<std::string> Quoted(const std::string& line)
{
    std::vector<std::string> words;
    for (std::size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at + 1)) {
        std::size_t end = line.find('"', at + 1);
        if (end == std::string::npos)
            break;
        words.push_back(line.substr(at + 1, end - at - 1));
        at = end;
    }
    return words;
}

std::vector<DiskStep> DiskSteps(const std::vector<TracedCall>& calls)
{
    std::vector<DiskStep> steps;
    std::map<int, std::string> names;  // open handles by the file they were opened as
    for (const TracedCall& call : calls) {
        const std::string& line = call.Line;
        std::size_t open = line.find('(');
        int fd = FirstNumber(line, open + 1);
        std::vector<std::string> quoted = Quoted(line);
        if (call.Name == "openat" && Result(line) >= 0 && !quoted.empty()) {
            names[Result(line)] = quoted[0];
            if (line.find("O_CREAT") != std::string::npos)
                steps.push_back({"create", Result(line), quoted[0], ""});
        } else if (call.Name == "close") {
            names.erase(fd);
        } else if (call.Name == "fchmod" || call.Name == "fchown") {
            steps.push_back({"rights", fd, names[fd], ""});
        } else if (call.Name == "fsync" || call.Name == "fdatasync") {
            steps.push_back({"flush", fd, names[fd], ""});
        } else if (call.Name == "write" && names.count(fd) != 0) {
            steps.push_back({"write", fd, names[fd], ""});
        } else if ((call.Name == "renameat" || call.Name == "renameat2") && Result(line) == 0 && quoted.size() == 2) {
            steps.push_back({"name", fd, quoted[1], quoted[0]});
        } else if (call.Name == "linkat" && Result(line) == 0 && quoted.size() == 2) {
            steps.push_back({"name", fd, quoted[1], ""});
        } else if (call.Name == "unlinkat" && Result(line) == 0 && quoted.size() == 1) {
            steps.push_back({"remove", fd, quoted[0], ""});
        }
    }
    return steps;
}

std::size_t Find(const std::vector<DiskStep>& steps, std::size_t from, const std::string& what, const std::string& name,
                 const std::string& fromName = "*")
{
    for (std::size_t i = from; i < steps.size(); ++i)
        if (steps[i].What == what && steps[i].Name == name && (fromName == "*" || steps[i].From == fromName))
            return i;
    return steps.size();
}

// Whether the directory was flushed between two steps.
bool DirectoryFlushedBetween(const std::vector<DiskStep>& steps, std::size_t after, std::size_t before, int dirFd)
{
    for (std::size_t i = after + 1; i < before && i < steps.size(); ++i)
        if (steps[i].What == "flush" && steps[i].Fd == dirFd)
            return true;
    return false;
}

std::string Shown(const std::vector<DiskStep>& steps)
{
    std::string text;
    for (const DiskStep& step : steps)
        text += "\n  " + step.What + " " + std::to_string(step.Fd) + " " + step.From + (step.From.empty() ? "" : ">") +
                step.Name;
    return text;
}

// Every new file of the run (the new contents, a copy of the target) has its
// rights before its flush and its flush before it takes its name (the target's, or,
// for the copy that is the hold file where there are no second names, the hold
// name); the hold name and every name that the target takes are flushed before the
// next one depends on them; the backup's name is flushed before the run ends.
void CheckChangingRun(const std::vector<DiskStep>& steps)
{
    std::size_t hold = Find(steps, 0, "name", "DATA.GET");
    ASSERT_LT(hold, steps.size()) << "the hold name was not taken" << Shown(steps);
    int dirFd = steps[hold].Fd;
    std::size_t last = hold;
    int newFiles = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].What != "create" || steps[i].Name.find(".tmp") == std::string::npos)
            continue;
        ++newFiles;
        const std::string name = steps[i].Name;
        std::size_t rights = Find(steps, i, "rights", name);
        std::size_t flush = Find(steps, i, "flush", name);
        std::size_t placed =
            std::min(Find(steps, i, "name", "DATA.TXT", name), Find(steps, i, "name", "DATA.GET", name));
        // The new contents of an edit of a list that the next edit's replaced: read
        // once and removed, they never take a name, so nothing depends on them.
        if (placed == steps.size() && Find(steps, i, "remove", name) < steps.size())
            continue;
        EXPECT_LT(rights, flush) << name << ": flushed before it had its rights" << Shown(steps);
        EXPECT_LT(flush, placed) << name << ": not flushed before it took the target's name" << Shown(steps);
        ASSERT_LT(placed, steps.size()) << Shown(steps);
        if (placed != hold) {
            EXPECT_TRUE(DirectoryFlushedBetween(steps, last, placed, dirFd))
                << name << ": took the target's name before the name before it was on disk" << Shown(steps);
        }
        last = placed;
    }
    EXPECT_GE(newFiles, 1) << Shown(steps);
    std::size_t backup = Find(steps, hold, "name", "DATA.002", "DATA.GET");
    ASSERT_LT(backup, steps.size()) << "no backup named" << Shown(steps);
    EXPECT_TRUE(DirectoryFlushedBetween(steps, backup, steps.size(), dirFd))
        << "the backup's name was not flushed" << Shown(steps);
}

}  // namespace

TEST(FlushOrder, ChangingRunsPutEachStepOnDiskBeforeTheNextDependsOnIt)
{
    for (const EditCase& edit : EditCases()) {
        if (edit.Repeats != 1)
            continue;
        for (const char* fallback : {"", "links"}) {
            SCOPED_TRACE(std::string(edit.Label) + (*fallback != '\0' ? " without hard links" : ""));
            ScratchDir dir;
            ScratchDir traces;
            MakeFixture(dir.Path, edit);
            if (*fallback != '\0')
                setenv("TALVORN_TEST_FALLBACK", fallback, 1);
            std::vector<TracedCall> calls = ListCalls(dir.Path, edit.Params, traces / "trace.txt");
            unsetenv("TALVORN_TEST_FALLBACK");
            CheckChangingRun(DiskSteps(calls));
        }
    }
}

// A refusal's log line is flushed before the run ends; a log that the line
// creates has its name flushed first.
TEST(FlushOrder, LogLinesAreFlushedBeforeTheRunEnds)
{
    for (bool logExists : {true, false}) {
        SCOPED_TRACE(logExists ? "the log stands" : "the log is new");
        ScratchDir dir;
        ScratchDir traces;
        MakeFixture(dir.Path, EditCases()[0]);
        WriteBytes(dir / "DATA.GET", "a hold file of its own\r\n");
        if (!logExists)
            fs::remove(dir / "TALVORN.LOG");
        std::vector<DiskStep> steps = DiskSteps(ListCalls(dir.Path, EditCases()[0].Params, traces / "trace.txt"));
        std::size_t write = Find(steps, 0, "write", "TALVORN.LOG");
        ASSERT_LT(write, steps.size()) << Shown(steps);
        std::size_t flush = Find(steps, write, "flush", "TALVORN.LOG");
        EXPECT_LT(flush, steps.size()) << "the log line was not flushed" << Shown(steps);
        if (!logExists) {
            std::size_t created = Find(steps, 0, "create", "TALVORN.LOG");
            ASSERT_LT(created, write) << Shown(steps);
            bool named = false;
            for (std::size_t i = created + 1; i < write; ++i)
                named = named || (steps[i].What == "flush" && steps[i].Name != "TALVORN.LOG");
            EXPECT_TRUE(named) << "the new log's name was not flushed" << Shown(steps);
        }
        EXPECT_EQ(LogMessages(dir.Path).back(), "TALVORN: Hold file DATA.GET already exists, DATA.TXT not changed");
    }
}
