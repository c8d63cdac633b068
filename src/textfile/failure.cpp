#include "textfile/failure.h"

#include <cstdio>
#include <string>

#include "driver/runstate.h"
#include "platform/platform.h"

bool HoldInPlace = false;
bool BackupInPlace = false;
std::string TempPath;

void RestoreTarget()
{
    if (!TempPath.empty()) {
        OsDelete(TempPath);
        TempPath.clear();
    }
    if (BackupInPlace) {
        if (OsRenameReplace(BackupName, TargetPath) == 0)
            BackupInPlace = false;
    } else if (HoldInPlace) {
        if (OsRenameReplace(HoldName, TargetPath) == 0)
            HoldInPlace = false;
    }
}

void EndRun(int exitCode) { OsExit(exitCode); }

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

void RunTimeError(int errorNumber, RunPlace place)
{
    if (errorNumber == OsErrExists)
        errorNumber = OsErrGeneral;
    RestoreTarget();
    char text[64];
    int length = FormatRunTimeError(text, errorNumber, place);
    OsWriteStdout(text, static_cast<std::size_t>(length));
    OsExit(errorNumber);
}

void CheckInterrupt()
{
    if (OsInterruptPending()) {
        RestoreTarget();
        OsExit(255);
    }
}

void OnNoMemory() { RunTimeError(203, PlaceMemory); }

// The file in memory lost bytes that it had when it was taken in: a read error.
void MappedFileCut() { RunTimeError(OsErrGeneral, PlaceMappedRead); }
