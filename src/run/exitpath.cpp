#include "run/exitpath.h"

#include <cstdio>
#include <string>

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
    OsExit(exitCode);
}

void RunTimeError(int errorNumber, RunPlace place)
{
    // Nothing can be put back, and the edit stands: the run has succeeded.
    if (EditFinal)
        EndRun(0);
    if (errorNumber == OsErrExists || errorNumber >= 1000)
        errorNumber = OsErrGeneral;
    // The target is back before the message is shown.
    RestoreTarget();
    char text[64];
    int length = FormatRunTimeError(text, errorNumber, place);
    OsWriteStdout(text, static_cast<std::size_t>(length));
    EndRun(errorNumber);
}

void CheckInterrupt()
{
    if (OsInterruptPending())
        EndRun(255);
}

void OnNoMemory() { RunTimeError(203, PlaceMemory); }
