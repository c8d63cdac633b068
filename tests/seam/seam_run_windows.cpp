// Runs of the seamed program as child processes (Windows). An interruption there
// is the console's control event, which reaches every program of the console: the
// runs that are to be interrupted share a console with this program, which takes
// no notice of the event.
#include <windows.h>

#include "seam/seam_run.h"
#include "support/e2e_windows.h"

namespace {

BOOL WINAPI IgnoreConsoleEvent(DWORD) { return TRUE; }

void ShareAConsole()
{
    static bool shared = false;
    if (shared)
        return;
    shared = true;
    FreeConsole();
    AllocConsole();
    SetConsoleCtrlHandler(IgnoreConsoleEvent, TRUE);
}

}  // namespace

RunResult RunSeamed(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& env,
                    const std::vector<std::string>& params)
{
    for (const auto& setting : env)
        if (setting.first == "TALVORN_SEAM_SIGNAL")
            ShareAConsole();
    std::wstring tail;
    if (!CommandTail(params, tail))
        return {};
    return RunProgramLine(dir, BuiltPath(TALVORN_SEAMED_PATH), tail, env);
}
