// Starts the program as a child process with an exact parameter list.
#include <cerrno>
#include <unistd.h>

#include "support/e2e.h"
#include "support/launch.h"

RunResult RunWrapped(const fs::path& dir, const std::vector<std::string>& wrapper,
                     const std::vector<std::string>& params)
{
    std::vector<std::string> words = wrapper;
    words.push_back(TALVORN_PATH);
    words.insert(words.end(), params.begin(), params.end());

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    Launch launch;
    launch.Argv = words;
    launch.Dir = dir.string();
    launch.Output = pipeEnds[1];
    launch.Close = {pipeEnds[0]};
    pid_t child = StartChild(launch);
    close(pipeEnds[1]);
    RunResult result;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0)
            result.Output.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(pipeEnds[0]);
    if (child > 0)
        result.ExitCode = ExitCodeOf(WaitChild(child));
    return result;
}

// What a patch program makes of the previous file with the diff, or "PATCH FAILED".
// Every hunk must apply where its line numbers say, with all of its context.
std::string Patched(const std::string& previous, const std::string& diff)
{
    ScratchDir work;
    WriteBytes(work / "previous", previous);
    WriteBytes(work / "diff", diff);
    Launch launch;
    launch.Argv = {"patch",
                   "-f",
                   "--fuzz=0",
                   "-i",
                   (work / "diff").string(),
                   "-o",
                   (work / "patched").string(),
                   (work / "previous").string()};
    launch.Dir = work.Path.string();
    launch.OutputFile = (work / "report").string();
    pid_t child = StartChild(launch);
    if (child < 0 || ExitCodeOf(WaitChild(child)) != 0)
        return "PATCH FAILED";
    std::string report = ReadBytes(work / "report");
    if (report.find("offset") != std::string::npos || report.find("fuzz") != std::string::npos)
        return "PATCH APPLIED ELSEWHERE: " + report;
    return ReadBytes(work / "patched");
}
