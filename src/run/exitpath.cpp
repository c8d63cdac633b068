#include "run/exitpath.h"

#include <cstdio>
#include <string>

#include "run/console.h"
#include "run/options.h"
#include "run/runstate.h"
#include "platform/platform.h"

RewriteStage Stage = RewriteStage::Nothing;
bool HoldIsLink = false;
std::string TempPath;
bool TempInTargetDir = false;
OsFileInfo BackupInfo;
bool EditFinal = false;

namespace {

// Whether the name is still the file that the run knows by that information. The
// put-back has no other way: a look that fails, other than by finding nothing, is
// made again before the name counts as another file.
bool IsTheFile(const std::string& name, const OsFileInfo& file)
{
    OsFileInfo info;
    int err = OsErrGeneral;
    for (int attempt = 0; attempt < 3 && err != 0 && err != OsErrNotFound; ++attempt)
        err = OsEntryInfoAt(TargetDirHandle, name, info);
    return err == 0 && info.IsRegular && info.Device == file.Device && info.Inode == file.Inode;
}

// Whether the name is still the file that the run opened as its target.
bool IsTheTarget(const std::string& name) { return IsTheFile(name, TargetInfo); }

}  // namespace

void RestoreTarget()
{
    if (!TempPath.empty()) {
        if (TempInTargetDir && TargetDirHandle != NoOsHandle)
            OsDeleteAt(TargetDirHandle, TempPath);
        else
            OsDelete(TempPath);
        TempPath.clear();
    }
    RewriteStage stage = Stage;
    Stage = RewriteStage::Finished;
    switch (stage) {
    case RewriteStage::HoldTaken:
        // A second name goes; a hold file that is the only name goes back.
        if (IsTheTarget(HoldLeaf)) {
            if (HoldIsLink)
                OsDeleteAt(TargetDirHandle, HoldLeaf);
            else
                OsRenameReplaceAt(TargetDirHandle, HoldLeaf, TargetLeaf);
        }
        break;
    case RewriteStage::NewInPlace:
        if (IsTheTarget(HoldLeaf))
            OsRenameReplaceAt(TargetDirHandle, HoldLeaf, TargetLeaf);
        break;
    case RewriteStage::BackupNamed:
        if (IsTheFile(BackupLeaf, BackupInfo))
            OsRenameReplaceAt(TargetDirHandle, BackupLeaf, TargetLeaf);
        break;
    default: break;
    }
}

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
