#include <new>

#include "driver/driver.h"
#include "driver/options.h"
#include "log/log.h"
#include "ops/ops.h"
#include "platform/platform.h"
#include "run/console.h"
#include "run/exitpath.h"
#include "run/names.h"
#include "run/runstate.h"
#include "run/text.h"
#include "textfile/backups.h"
#include "textfile/changes.h"
#include "textfile/textfile.h"

namespace {

[[noreturn]] void RefuseHeld()
{
    WriteLog("TALVORN: Hold file " + HoldName + " already exists, " + FileName + " not changed");
    EndRefused();
}

// A file that is there but cannot be opened is logged as not found, as always;
// the caller is told why as well.
[[noreturn]] void RefuseNotFound(int err = OsErrNotFound)
{
    bool told = err != OsErrNotFound && err != OsErrPathNotFound && err < 1000;
    std::string reason = told ? RunTimeReason(err, PlaceTargetOpen) : std::string();
    WriteLog("TALVORN: Filename " + FileName + " not found");
    if (told)
        TellCaller(reason);
    EndRefused();
}

[[noreturn]] void RefuseNotRegular()
{
    WriteLog("TALVORN: Filename " + FileName + " is not a regular file");
    EndRefused();
}

// The functions by their letter (upper case), with the second letter that modifies
// each. F only reads: it has no edit.
struct Function {
    char Code;
    char Modifier;
    void (*Edit)(bool modified);
};
constexpr Function Functions[] = {
    {'A', 'P', AddLine},      {'C', 'C', ChangeText}, {'D', 'P', DeleteLines},
    {'R', 'P', ReplaceLines}, {'F', '\0', nullptr},
};

const Function* FindFunction(char code)
{
    for (const Function& function : Functions)
        if (function.Code == code)
            return &function;
    return nullptr;
}

bool SameFile(const OsFileInfo& a, const OsFileInfo& b)
{
    return a.IsRegular && b.IsRegular && a.Device == b.Device && a.Inode == b.Inode;
}

// The target opened for reading in the directory the walk ended in, without
// following a link. Where the walk went through a link of another user, judged on
// the file it reached, the file opened must be that very file.
int OpenWalkedTarget(const WalkEnd& end)
{
    if (int err = OsOpenReadAt(end.Dir, end.Leaf, TargetHandle))
        return err;
    CheckStep(OsHandleInfo(TargetHandle, TargetInfo), PlaceFileInfo);
    if (!TargetInfo.IsRegular)
        RefuseNotRegular();
    return !end.ThroughOthersLink || SameFile(TargetInfo, end.Info) ? 0 : OsErrNotFound;
}

// A run that only reads walks to the file as a changing run does and reads
// through the handle it opened there.
void CheckTargetToRead()
{
    WalkEnd end = WalkToTarget();
    if (end.Exists && !end.Info.IsRegular)
        RefuseNotRegular();
    int err = end.Exists ? OpenWalkedTarget(end) : OsErrNotFound;
    if (err != 0)
        RefuseNotFound(err);
    if (!OpenForReadFrom(WorkFile, TargetHandle, TargetPath))
        RefuseNotFound();
}

// A changing run walks to the file, opens the directory the walk ended in once
// more for its own steps and the file in it once, without following a link.
// Everything later is decided on these two handles.
void OpenTarget()
{
    WalkEnd end = WalkToTarget();
    if (end.Exists && !end.Info.IsRegular)
        RefuseNotRegular();
    if (!end.Reached)
        RefuseNotFound();
    int opened = OsOpenDirectoryFrom(end.Dir, TargetDirHandle);
    if (opened != 0)
        RefuseNotFound(opened);
    bool exists = end.Exists;
    for (int attempt = 1;; ++attempt) {
        int err = exists ? OpenWalkedTarget(end) : OsErrNotFound;
        if (err == 0)
            break;
        if (err != OsErrNotFound)
            RefuseNotFound(err);
        // Where files have no second names, another run has the target under its hold
        // name for a while; once the hold name is gone, the target is back.
        OsFileInfo hold;
        if (OsEntryInfoAt(TargetDirHandle, HoldLeaf, hold) == 0)
            RefuseHeld();
        if (attempt == 10 || end.ThroughOthersLink)
            RefuseNotFound();
        OsFileInfo entry;
        err = OsEntryInfoAt(TargetDirHandle, TargetLeaf, entry);
        if (err == 0 && !entry.IsRegular && !entry.IsLink)
            RefuseNotRegular();
        if (err == 0 ? entry.IsLink : err != OsErrNotFound)
            RefuseNotFound();
        exists = err == 0;
    }
}

// Whatever stands at the hold name is left alone, except a second name of the
// target that no run holds: a run that was killed left it, and it holds nothing
// of its own.
void CheckHoldName(bool locked, bool heal)
{
    // A target that is its own hold file is never touched.
    if (OsSameEntryName(TargetLeaf, HoldLeaf))
        RefuseHeld();
    OsFileInfo hold;
    int err = OsEntryInfoAt(TargetDirHandle, HoldLeaf, hold);
    if (err == OsErrNotFound)
        return;
    CheckStep(err, PlaceHoldProbe);
    // One name only: where case is ignored, the hold name can be the target's own.
    if (!locked || !SameFile(hold, TargetInfo) || TargetInfo.Links < 2)
        RefuseHeld();
    if (!heal)
        return;
    CheckStep(OsDeleteAt(TargetDirHandle, HoldLeaf), PlaceLeftOver);
    WriteLog("TALVORN: Left-over hold file " + HoldName + " removed, it was a second name of " + FileName);
}

// The hold name is made a second name of the target. The name the run made must be
// the file it opened: if the target's name led elsewhere meanwhile, only that name goes.
bool LinkHold()
{
    int err = OsLinkAt(TargetDirHandle, TargetLeaf, HoldLeaf);
    if (err == OsErrNoLinks)
        return false;
    if (err == OsErrExists)
        RefuseHeld();
    // Taking the hold name is one step, whichever way it is taken.
    CheckStep(err, PlaceHoldRename);
    OsFileInfo hold;
    err = OsEntryInfoAt(TargetDirHandle, HoldLeaf, hold);
    if (err == 0 && SameFile(hold, TargetInfo)) {
        HoldIsLink = true;
        Stage = RewriteStage::HoldTaken;
        // The hold name is on disk before new contents can take the target's name.
        CheckStep(OsSyncDirectoryHandle(TargetDirHandle), PlaceHoldFlush);
        return true;
    }
    if (err != OsErrNotFound) {
        int removed = OsDeleteAt(TargetDirHandle, HoldLeaf);
        CheckStep(err, PlaceHoldCheck);
        if (removed != OsErrNotFound)
            CheckStep(removed, PlaceHoldRemove);
    }
    RefuseHeld();
}

// Where a file cannot have a second name, the target goes to the hold name and a
// copy of it takes its place, which the edit then replaces.
void RenameHold()
{
    int err = OsRenameNoReplaceAt(TargetDirHandle, TargetLeaf, HoldLeaf);
    if (err == OsErrExists || err == OsErrNotFound)
        RefuseHeld();
    CheckStep(err, PlaceHoldRename);
    HoldIsLink = false;
    Stage = RewriteStage::HoldTaken;
    OsFileInfo hold;
    CheckStep(OsEntryInfoAt(TargetDirHandle, HoldLeaf, hold), PlaceHoldCheck);
    if (!SameFile(hold, TargetInfo)) {
        // Another file went to the hold name: it goes back to where it was.
        Stage = RewriteStage::Nothing;
        OsRenameNoReplaceAt(TargetDirHandle, HoldLeaf, TargetLeaf);
        RefuseHeld();
    }
    // The previous file is on disk under the hold name before its copy takes the
    // target's name, and the copy is on disk before the edit depends on it.
    CheckStep(OsSyncDirectoryHandle(TargetDirHandle), PlaceHoldFlush);
    TextFile copy;
    copy.NewContents = false;  // the previous file's bytes, which are live already
    if (!OpenForWrite(copy, TargetPath))
        EndEditFailed("TALVORN: Attempt to copy to file " + FileName + " failed!");
    CopyWholeFile(TargetHandle, copy);
    CommitFile(copy, true);
    CheckStep(OsSyncDirectoryHandle(TargetDirHandle), PlaceHoldFlush);
}

// Locks the target, or refuses the run while another run holds it: true when the
// lock is held, false where the file system has no locks.
bool LockTarget()
{
    int err = OsLockFile(TargetHandle);
    // Anybody who may read the file can hold a lock on it: without a hold file the
    // lock is another program's, and the line says so.
    OsFileInfo hold;
    if (err == OsErrLocked && OsEntryInfoAt(TargetDirHandle, HoldLeaf, hold) == OsErrNotFound) {
        WriteLog("TALVORN: Filename " + FileName + " is locked by another program, not changed");
        EndRefused();
    }
    if (err == OsErrLocked)
        RefuseHeld();
    if (err == OsErrNoLocks)
        return false;
    CheckStep(err, PlaceLock);
    return true;
}

// Takes the hold name, which is also the lock that lets only one run in: the lock
// on the target first, then the name.
void StartSafeRewrite()
{
    CheckHoldName(LockTarget(), true);
    // With --keep the numbers go on after the highest that stands, so that the
    // lowest numbers are always the oldest backups.
    BackupName = NextBackupName(TargetDir + BaseNameOf(TargetPath), Options.Keep > 0 ? HighestBackupNumber() : 0);
    BackupLeaf = BackupName.substr(TargetDir.size());
    CheckInterrupt();
    if (!LinkHold())
        RenameHold();
}

// Renames the file at name to the next free backup name, never over a name that is
// taken: a name found taken is passed by, and the search is bounded.
void NameBackup(const std::string& name)
{
    std::string base = BackupName.substr(0, BackupName.rfind('.'));
    for (int attempt = 1;; ++attempt) {
        int err = OsRenameNoReplaceAt(TargetDirHandle, name, BackupLeaf);
        if (err == 0)
            return;
        if (err != OsErrExists || attempt == 1000)
            RunTimeError(err, PlaceBackupRename);
        BackupName = NextBackupName(base, BackupNumber(BackupName));
        BackupLeaf = BackupName.substr(TargetDir.size());
    }
}

// The hold name was moved or replaced while the run was stopped: the backup is
// written from the previous file that the run still holds open, with its rights.
void WriteBackupFromHeld()
{
    TextFile backup;
    if (!OpenForWrite(backup, TargetPath))
        RunTimeError(OsErrAccess, PlaceBackupWrite);
    CopyWholeFile(TargetHandle, backup);
    FlushFile(backup);
    CheckStep(OsGiveRights(TargetHandle, backup.Handle, TargetInfo), PlaceRights);
    CheckStep(OsSync(backup.Handle), PlaceFlush);
    CheckStep(OsHandleInfo(backup.Handle, BackupInfo), PlaceFileInfo);
    CloseFile(backup);
    NameBackup(backup.NewPath);
    TempPath.clear();
}

bool HoldIsTheTarget()
{
    OsFileInfo hold;
    int err = OsEntryInfoAt(TargetDirHandle, HoldLeaf, hold);
    if (err == OsErrNotFound)
        return false;
    CheckStep(err, PlaceHoldCheck);
    return SameFile(hold, TargetInfo);
}

// Keeps the new contents with the previous file as the next numbered backup, or,
// when nothing was written, gives the hold name up and leaves the target untouched.
void FinishSafeRewrite()
{
    CheckInterrupt();
    if (FileUnchanged) {
        if (Stage == RewriteStage::HoldTaken) {
            if (HoldIsTheTarget())
                CheckStep(OsDeleteAt(TargetDirHandle, HoldLeaf), PlaceHoldRemove);
        } else if (HoldIsTheTarget()) {
            CheckStep(OsRenameReplaceAt(TargetDirHandle, HoldLeaf, TargetLeaf), PlaceRestoreRename);
        }
        Stage = RewriteStage::Finished;
        CheckInterrupt();
        return;
    }
    if (HoldIsTheTarget()) {
        BackupInfo = TargetInfo;
        NameBackup(HoldLeaf);
    } else {
        WriteBackupFromHeld();
    }
    Stage = RewriteStage::BackupNamed;
    CheckStep(OsSyncDirectoryHandle(TargetDirHandle), PlaceFinalFlush);
    // An interruption up to the very end still puts the previous file back.
    CheckInterrupt();
    Stage = RewriteStage::Finished;
}

// A run that only checks looks at the lock and the hold name as a changing run
// would, and keeps neither: it refuses where that run would refuse, and leaves a
// left-over second name, which that run would remove, where it is. The lock is
// given up at once, so that a changing run that starts meanwhile is not refused
// for it.
void StartCheckRun()
{
    bool locked = LockTarget();
    if (locked)
        CheckStep(OsUnlockFile(TargetHandle), PlaceLock);
    CheckHoldName(locked, false);
}

}  // namespace

void InitState()
{
    LogPath = "TALVORN.LOG";
    FileUnchanged = true;
}

void RunEdit()
{
    OsStartRun();
    std::set_new_handler(OnNoMemory);
    AnswerInfoRequest();
    InitState();

    ReadOptions();
    int count = ParamCount();
    FileName = count >= 1 ? Param(1) : std::string();
    LogPath = DirectoryOf(FileName) + LogPath;
    if (Options.KeepInvalid) {
        LogCommandLine();
        WriteLog("TALVORN: --keep needs a number from 1 to 999");
        EndRefused();
    }
    if (count < 3 || count > 6) {
        LogCommandLine();
        WriteLog(count < 3 ? "TALVORN: Too few parameters, minimum of 3 required"
                           : "TALVORN: Too many parameters, maximum of 6 allowed");
        EndRefused();
    }
    if (Options.Validate && !CommandNamesFile()) {
        LogCommandLine();
        WriteLog("TALVORN: Validation command \"" + Options.Command + "\" has no %s, " + FileName + " not changed");
        EndRefused();
    }
    if (Options.Diff)
        StartRecording();
    ParamTable[2] = UpperText(Param(2));
    for (int i = 3; i <= count; ++i) {
        ParamTable[i] = Param(i);
        DecodeEscapes(ParamTable[i]);
    }
    for (int i = count + 1; i <= 6; ++i)
        ParamTable[i].clear();

    const Function* function = FindFunction(ParamTable[2].empty() ? '\0' : ParamTable[2][0]);
    if (function != nullptr && function->Edit != nullptr) {
        OpenTarget();
    } else {
        CheckTargetToRead();
    }

    ParamTable[0] = Param(2);
    if (function == nullptr) {
        LogCommandLine();
        WriteLog("TALVORN: Invalid function " + ParamTable[0]);
        EndRefused();
    }
    char modifier = ParamTable[2].size() >= 2 ? ParamTable[2][1] : '\0';

    if (function->Edit == nullptr) {
        CountMatches(FindCount);
        EndRun(FindCount);
    }

    if (Options.Check)
        StartCheckRun();
    else
        StartSafeRewrite();
    // The edit reads the previous file through the handle opened when it was checked.
    if (!OpenForReadFrom(WorkFile, TargetHandle, TargetPath))
        EndEditFailed("TALVORN: Filename " + FileName + " not found");
    function->Edit(modifier == function->Modifier);
    if (!Options.Check) {
        FinishSafeRewrite();
        // The edit and its backup stand: what fails from here on changes no result.
        EditFinal = !FileUnchanged;
    }
    // The diff goes out once the change can no longer be undone, so that a run that
    // ends with the file as it was has shown none; it reads the previous file
    // through the handle the run still holds.
    if (Options.Diff && !FileUnchanged)
        WriteDiff(TargetHandle, FileName);
    if (Options.Keep > 0 && EditFinal)
        RemoveOldBackups(Options.Keep);
    EndRun(0);
}
