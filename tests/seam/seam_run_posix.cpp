// Runs of the seamed program as child processes (POSIX).
#include "seam/seam_run.h"
#include "support/launch.h"

RunResult RunSeamed(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& env,
                    const std::vector<std::string>& params)
{
    ScratchDir outside;
    Launch launch;
    launch.Argv = {TALVORN_SEAMED_PATH};
    launch.Argv.insert(launch.Argv.end(), params.begin(), params.end());
    launch.Dir = dir.string();
    // Kept apart from dir, so that the output file is not among the files the run is tested on.
    launch.OutputFile = (outside / "out.txt").string();
    launch.Env = env;
    RunResult result;
    pid_t child = StartChild(launch);
    if (child > 0)
        result.ExitCode = ExitCodeOf(WaitChild(child));
    // Read only after the wait, when the child has written all it will. If no child started,
    // ExitCode keeps its initial value.
    result.Output = ReadBytes(outside / "out.txt");
    return result;
}
