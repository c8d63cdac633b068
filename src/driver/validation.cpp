#include "driver/validation.h"

#include "log/log.h"
#include "platform/platform.h"
#include "run/exitpath.h"
#include "run/options.h"
#include "run/runstate.h"
#include "run/text.h"

void ValidateNewFile(const std::string& path)
{
    if (!Options.Validate)
        return;
    CheckInterrupt();
    // A relative path that begins like an option would be taken for one.
    std::vector<std::string> words = CommandFor(!path.empty() && path[0] == '-' ? "./" + path : path);
    bool started = false;
    int exitCode = 0;
    int err = OsRunProgram(words, started, exitCode);
    // An interruption that also ended the command is an interruption, not a verdict.
    CheckInterrupt();
    if (started)
        CheckStep(err, PlaceValidateRun);
    if (started && exitCode == 0)
        return;
    std::string program = words.empty() ? std::string() : words[0];
    std::string verdict = !started ? " could not be started" : " exited with " + NumberText(exitCode);
    EndEditFailed("TALVORN: Validation failed for file " + FileName + " (" + program + verdict + ")");
}
