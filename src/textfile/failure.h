// How a run ends when a step fails: the previous contents of the target go back
// to its name first, then the run-time error message, then the exit.
#pragma once

#include <string>

// Where the previous contents of the target are while the run changes it.
extern bool HoldInPlace;    // at HoldName
extern bool BackupInPlace;  // already at BackupName, the new contents at TargetPath
extern std::string TempPath;  // a new file being written, removed on failure

// Each step that can fail has a place of its own, shown as "at SSSS:OOOO".
enum RunPlace : unsigned {
    PlaceUsage = 0x00010001,
    PlaceExistClose = 0x00010010,
    PlaceReadLink = 0x00010011,
    PlaceHoldProbe = 0x00010012,
    PlaceHoldRename = 0x00010013,
    PlaceRestoreRename = 0x00010020,
    PlaceBackupRename = 0x00010021,
    PlaceFinalFlush = 0x00010022,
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
    PlaceMappedRead = 0x00020011,
    PlaceLogWrite = 0x00030001,
    PlaceLogClose = 0x00030002,
    PlaceConsole = 0x00030003,
};

// Puts the previous contents back at TargetPath and removes a temporary file.
void RestoreTarget();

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
