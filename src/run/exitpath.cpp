#include "run/exitpath.h"

#include <cstdio>
#include <string>

#include "run/console.h"
#include "run/options.h"
#include "run/runstate.h"
#include "platform/platform.h"
#include "run/saferewrite.h"

bool EditFinal = false;

void EndRefused()
{
    // A person who typed the call is pointed to the usage; the log, pipes and
    // scripts see nothing of it.
    if (OsStderrIsTerminal()) {
        std::string hint = std::string("Try 'talvorn --help'.") + OsConsoleLineEnd;
        OsWriteStderr(hint.data(), hint.size());
    }
    EndRun(1);
}

namespace {

// Needs no memory of its own: it also reports that memory ran out.
int FormatRunTimeError(char (&text)[64], int errorNumber, RunPlace place)
{
    return std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", errorNumber % 1000,
                         (place >> 16) & 0xFFFFu, place & 0xFFFFu);
}

}  // namespace

void EndRun(int exitCode)
{
    RestoreTarget();
    TellFailedPutBack();
    OsExit(exitCode);
}

void RunTimeError(int errorNumber, RunPlace place)
{
    if (errorNumber == OsErrExists || errorNumber >= 1000)
        errorNumber = OsErrGeneral;
    // Nothing can be put back, and the edit stands (a diff that cannot be written,
    // an older backup that cannot be removed): the run has succeeded, and says so.
    if (EditFinal) {
        TellCaller(RunTimeReason(errorNumber, place) + "; the change of " + FileName + " stands");
        EndRun(0);
    }
    // The reason is taken while the system's words are those of this failure;
    // without memory there is none to take.
    std::string reason = place == PlaceMemory ? std::string() : RunTimeReason(errorNumber, place);
    // The target is back before the message is shown.
    RestoreTarget();
    if (place == PlaceMemory) {
        static const char outOfMemory[] = "talvorn: out of memory";
        OsWriteStderr(outOfMemory, sizeof outOfMemory - 1);
        OsWriteStderr(OsConsoleLineEnd, std::char_traits<char>::length(OsConsoleLineEnd));
    } else {
        TellCaller(reason);
    }
    char text[64];
    int length = FormatRunTimeError(text, errorNumber, place);
    ShowOnConsole(text, static_cast<std::size_t>(length));
    EndRun(errorNumber);
}

void CheckInterrupt()
{
    if (OsInterruptPending())
        EndRun(255);
}

void OnNoMemory() { RunTimeError(203, PlaceMemory); }
