// The one exit path of a run and the rollback it makes. Every end (success,
// refusal, run-time error, interruption, no memory) goes
// through EndRun, which first undoes what the safe rewrite has done up to its
// stage (RestoreTarget, saferewrite.h), then exits.
#pragma once

#include <string>

#include "platform/platform.h"

// The edit and its backup are final (only the removal of older backups follows): a
// step that fails now changes nothing of the result, and the run ends with 0.
extern bool EditFinal;

// Each step that can fail has a place of its own, shown as "at SSSS:OOOO".
enum RunPlace : unsigned {
    PlaceUsage = 0x00010001,
    PlaceReadLink = 0x00010011,
    PlaceHoldProbe = 0x00010012,
    PlaceHoldRename = 0x00010013,
    PlaceTargetOpen = 0x00010015,
    PlaceLock = 0x00010016,
    PlaceHoldCheck = 0x00010018,
    PlaceLeftOver = 0x00010019,
    PlaceHoldRemove = 0x0001001A,
    PlaceHoldFlush = 0x0001001B,
    PlaceBackupRename = 0x00010021,
    PlaceFinalFlush = 0x00010022,
    PlaceBackupWrite = 0x00010023,
    PlaceHoldPutBack = 0x00010024,
    PlaceBackupPutBack = 0x00010025,
    PlaceRead = 0x00020001,
    PlaceWrite = 0x00020002,
    PlaceCloseRead = 0x00020003,
    PlaceCloseWrite = 0x00020004,
    PlaceFlush = 0x00020005,
    PlaceRights = 0x00020006,
    PlaceCommitRename = 0x00020007,
    PlaceBackupProbe = 0x00020008,
    PlaceFileInfo = 0x00020009,
    PlaceAppendEnd = 0x0002000A,
    PlaceCopyBytes = 0x0002000B,
    PlaceNewFile = 0x0002000C,
    PlaceMemory = 0x00020010,
    PlaceLogWrite = 0x00030001,
    PlaceLogClose = 0x00030002,
    PlaceConsole = 0x00030003,
    PlaceDiffRead = 0x00040001,
    PlaceDiffWrite = 0x00040002,
    PlaceValidateRun = 0x00040003,
    PlaceCheckCopy = 0x00040004,
};

// The one way out of a run.
[[noreturn]] void EndRun(int exitCode);
// A refused call, already logged: exit code 1, with a pointer to --help at a terminal.
[[noreturn]] void EndRefused();
[[noreturn]] void RunTimeError(int errorNumber, RunPlace place);

inline void CheckStep(int errorNumber, RunPlace place)
{
    if (errorNumber != 0)
        RunTimeError(errorNumber, place);
}

// An interruption (Ctrl-C, a termination request, a hang-up) ends the run with 255,
// after the target has been put back.
void CheckInterrupt();

// Out of memory for lines: run-time error 203.
void OnNoMemory();
