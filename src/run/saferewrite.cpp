#include "run/saferewrite.h"

#include <string>

#include "platform/platform.h"
#include "run/backupnames.h"
#include "run/console.h"
#include "run/exitpath.h"
#include "run/names.h"
#include "run/options.h"

namespace {

RewriteTarget TheTarget;
// The file the run made the hold name: a second name of the target, or, where the
// file system refuses one, a copy of it. Whatever else stands there is not the run's.
OsFileInfo HoldInfo;
// A new file being written beside the target (an entry of its opened directory when
// NewInTargetDir, else a path), removed when the run fails.
std::string NewName;
bool NewInTargetDir = false;
// The file that the run named as the backup: the previous file itself, or a copy of it
// written from the handle the run holds. A failure after that puts it back.
OsFileInfo BackupInfo;
int NewFileCount = 0;
// The new file of the edits of a list so far, set aside (in the same place as NewName).
std::string AsideName;
OsHandle AsideHandle = NoOsHandle;

bool SameFile(const OsFileInfo& a, const OsFileInfo& b)
{
    return a.IsRegular && b.IsRegular && a.Device == b.Device && a.Inode == b.Inode;
}

// Whether the name in the target's directory is still the file known by that information.
bool IsTheFile(const std::string& name, const OsFileInfo& file)
{
    // The put-back has no other way: a look that fails, other than by finding
    // nothing, is made again before the name counts as another file.
    OsFileInfo info;
    int err = OsErrGeneral;
    for (int attempt = 0; attempt < 3 && err != 0 && err != OsErrNotFound; ++attempt)
        err = OsEntryInfoAt(TheTarget.DirHandle, name, info);
    return err == 0 && SameFile(info, file);
}

bool HoldIsTheRunsOwn()
{
    OsFileInfo hold;
    int err = OsEntryInfoAt(TheTarget.DirHandle, TheTarget.HoldLeaf, hold);
    if (err == OsErrNotFound)
        return false;
    CheckStep(err, PlaceHoldCheck);
    return SameFile(hold, HoldInfo);
}

void FlushDirectory(RunPlace place) { CheckStep(OsSyncDirectoryHandle(TheTarget.DirHandle), place); }

// Removes a new file that the run made (NewName or AsideName): 0, or the error.
int DeleteNewFile(const std::string& name)
{
    return NewInTargetDir ? OsDeleteAt(TheTarget.DirHandle, name) : OsDelete(name);
}

// A new file with no rights for anybody yet, exclusively created beside the target
// (or in the temporary directory), under a name that nothing stands at: 0, or the
// error that refused it.
int MakeNewFile(OsHandle& handle, bool inTemp)
{
    std::string directory = inTemp ? OsTempDirectory() : TheTarget.Dir;
    if (inTemp && directory.empty())
        return OsErrPathNotFound;
    bool inTargetDir = !inTemp && TheTarget.DirHandle != NoOsHandle;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".talvorn." + std::to_string(OsProcessId()) + "." + std::to_string(++NewFileCount) + ".tmp";
        std::string candidate = inTargetDir ? name : directory + name;
        int err = inTargetDir ? OsCreateExclusiveAt(TheTarget.DirHandle, candidate, handle)
                              : OsCreateExclusive(candidate, handle);
        if (err == OsErrExists)
            continue;
        if (err != 0)
            return err;
        NewName = candidate;
        NewInTargetDir = inTargetDir;
        return 0;
    }
    return OsErrExists;
}

// A copy of the previous file, byte for byte, from the handle the run holds, into a
// new file beside the target with the target's rights and modification time, flushed
// and closed; info is what its handle showed. The result is the error that refused
// the new file, or 0.
int WriteCopyOfTarget(OsFileInfo& info)
{
    OsHandle copy = NoOsHandle;
    if (int err = MakeNewFile(copy, false))
        return err;
    OsHandle whole = NoOsHandle;
    CheckStep(OsReopenRead(TheTarget.Handle, whole), PlaceCopyBytes);
    OsFileInfo from;
    int err = OsHandleInfo(whole, from);
    if (err == 0)
        err = OsCopyBytes(whole, copy, from.Size);
    int closed = OsClose(whole);
    CheckStep(err, PlaceCopyBytes);
    CheckStep(closed, PlaceCloseRead);
    // The times after the last write, which would set them again.
    CheckStep(OsGiveTimes(TheTarget.Handle, copy), PlaceCopyBytes);
    CheckStep(OsGiveRights(TheTarget.Handle, copy, TheTarget.Info), PlaceRights);
    CheckStep(OsSync(copy), PlaceFlush);
    CheckStep(OsHandleInfo(copy, info), PlaceFileInfo);
    CheckStep(OsClose(copy), PlaceCloseWrite);
    return 0;
}

enum class LinkResult { Linked, NoLinks, Held };

// The hold name is made a second name of the target. The name the run made must be
// the file it opened: if the target's name led elsewhere meanwhile, only that name goes.
LinkResult LinkHold()
{
    int err = OsLinkAt(TheTarget.DirHandle, TheTarget.Leaf, TheTarget.HoldLeaf);
    if (err == OsErrNoLinks)
        return LinkResult::NoLinks;
    if (err == OsErrExists)
        return LinkResult::Held;
    // Taking the hold name is one step, whichever way it is taken.
    CheckStep(err, PlaceHoldRename);
    OsFileInfo hold;
    err = OsEntryInfoAt(TheTarget.DirHandle, TheTarget.HoldLeaf, hold);
    if (err == 0 && SameFile(hold, TheTarget.Info)) {
        HoldInfo = TheTarget.Info;
        TheTarget.Stage = RewriteStage::HoldTaken;
        // The hold name is on disk before new contents can take the target's name.
        FlushDirectory(PlaceHoldFlush);
        return LinkResult::Linked;
    }
    if (err != OsErrNotFound) {
        int removed = OsDeleteAt(TheTarget.DirHandle, TheTarget.HoldLeaf);
        CheckStep(err, PlaceHoldCheck);
        if (removed != OsErrNotFound)
            CheckStep(removed, PlaceHoldRemove);
    }
    return LinkResult::Held;
}

// Where the target cannot have a second name, the hold name is a copy of it: whole,
// with its owner, rights and modification time, and on disk before new contents can
// take the target's name, which never leaves the target. The copy is finished under
// a name of its own and then takes the hold name only where nothing stands, so that
// a hold file is never half a copy, even after a kill.
HoldResult CopyHold()
{
    // A copy that cannot be made beside the target is a hold name that cannot be taken.
    OsFileInfo copy;
    CheckStep(WriteCopyOfTarget(copy), PlaceHoldRename);
    CheckInterrupt();
    int err = OsRenameNoReplaceAt(TheTarget.DirHandle, NewName, TheTarget.HoldLeaf);
    if (err == OsErrExists) {
        CheckStep(OsDeleteAt(TheTarget.DirHandle, NewName), PlaceNewFile);
        NewName.clear();
        return HoldResult::Held;
    }
    CheckStep(err, PlaceHoldRename);
    NewName.clear();
    HoldInfo = copy;
    TheTarget.Stage = RewriteStage::HoldTaken;
    // With the hold name taken no other run can change the target; the name must
    // still be the file that was opened and copied: a run that ended meanwhile may
    // have put new contents there, which this run has not read.
    if (!IsTheFile(TheTarget.Leaf, TheTarget.Info)) {
        CheckStep(OsDeleteAt(TheTarget.DirHandle, TheTarget.HoldLeaf), PlaceHoldRemove);
        TheTarget.Stage = RewriteStage::Nothing;
        return HoldResult::Held;
    }
    FlushDirectory(PlaceHoldFlush);
    return HoldResult::Taken;
}

// Renames the file at name to the next free backup name, never over a name that is
// taken: a name found taken is passed by, and the search is bounded.
void NameBackup(const std::string& name)
{
    std::string base = TheTarget.BackupName.substr(0, TheTarget.BackupName.rfind('.'));
    for (int attempt = 1;; ++attempt) {
        int err = OsRenameNoReplaceAt(TheTarget.DirHandle, name, TheTarget.BackupLeaf);
        if (err == 0)
            return;
        if (err != OsErrExists || attempt == 1000)
            RunTimeError(err, PlaceBackupRename);
        TheTarget.BackupName = NextBackupName(base, BackupNumber(TheTarget.BackupName));
        TheTarget.BackupLeaf = TheTarget.BackupName.substr(TheTarget.Dir.size());
    }
}

// The hold name was moved or replaced while the run was stopped: the backup is
// written from the previous file that the run still holds open, with its rights.
void WriteBackupFromHeld()
{
    CheckStep(WriteCopyOfTarget(BackupInfo), PlaceBackupWrite);
    NameBackup(NewName);
    NewName.clear();
}

// What the caller is told as the run ends when the previous file could not be put back.
std::string FailedPutBack;

// Renames the previous file at name back over the target. Where even that fails (a
// disk that turned read-only), the target's name keeps the new contents: the caller
// is told where the previous ones are, which the next run refuses to touch.
void PutBack(const std::string& name, RunPlace place)
{
    int err = OsRenameReplaceAt(TheTarget.DirHandle, name, TheTarget.Leaf);
    if (err != 0)
        FailedPutBack = RunTimeReason(err, place);
}

}  // namespace

bool IsSameFile(const OsFileInfo& a, const OsFileInfo& b) { return SameFile(a, b); }

const RewriteTarget& Target() { return TheTarget; }

void NameTarget(const std::string& path)
{
    TheTarget.Path = path;
    TheTarget.Dir = DirectoryOf(path);
    TheTarget.Leaf = EntryNameOf(path);
    TheTarget.HoldLeaf = BaseNameOf(path) + ".GET";
    TheTarget.HoldName = TheTarget.Dir + TheTarget.HoldLeaf;
}

void AdoptTarget(OsHandle dir, OsHandle file, const OsFileInfo& info)
{
    TheTarget.DirHandle = dir;
    TheTarget.Handle = file;
    TheTarget.Info = info;
}

bool LockTarget(bool& locked)
{
    locked = false;
    int err = OsLockFile(TheTarget.Handle);
    if (err == OsErrLocked)
        return false;
    if (err == OsErrNoLocks)
        return true;
    CheckStep(err, PlaceLock);
    locked = true;
    return true;
}

HoldCheck CheckHoldName(bool locked, bool heal)
{
    // A target that is its own hold file is never touched.
    if (OsSameEntryName(TheTarget.Leaf, TheTarget.HoldLeaf))
        return HoldCheck::Held;
    OsFileInfo hold;
    int err = OsEntryInfoAt(TheTarget.DirHandle, TheTarget.HoldLeaf, hold);
    if (err == OsErrNotFound)
        return HoldCheck::Free;
    CheckStep(err, PlaceHoldProbe);
    // One name only: where case is ignored, the hold name can be the target's own.
    if (!locked || !SameFile(hold, TheTarget.Info) || TheTarget.Info.Links < 2)
        return HoldCheck::Held;
    if (!heal)
        return HoldCheck::Free;
    CheckStep(OsDeleteAt(TheTarget.DirHandle, TheTarget.HoldLeaf), PlaceLeftOver);
    return HoldCheck::LeftOver;
}

HoldResult TakeHold()
{
    // With --keep the numbers go on after the highest that stands, so that the
    // lowest numbers are always the oldest backups.
    TheTarget.BackupName =
        NextBackupName(TheTarget.Dir + BaseNameOf(TheTarget.Path), Options.Keep > 0 ? HighestBackupNumber() : 0);
    TheTarget.BackupLeaf = TheTarget.BackupName.substr(TheTarget.Dir.size());
    CheckInterrupt();
    LinkResult linked = LinkHold();
    if (linked == LinkResult::NoLinks)
        return CopyHold();
    return linked == LinkResult::Linked ? HoldResult::Taken : HoldResult::Held;
}

HoldCheck CheckHoldOnly()
{
    // The lock is given up at once, so that a changing run that starts meanwhile is
    // not refused for it; a left-over second name is left where it is.
    bool locked = false;
    if (!LockTarget(locked))
        return HoldCheck::Held;
    if (locked)
        CheckStep(OsUnlockFile(TheTarget.Handle), PlaceLock);
    return CheckHoldName(locked, false);
}

bool CreateNewFile(OsHandle& handle)
{
    handle = NoOsHandle;
    // A run that only checks writes nowhere; what a command is to look at, and what
    // the next edit of a list reads, goes to the temporary directory, never beside
    // the target.
    if (Options.Check && !Options.Validate && !Options.Edits)
        return true;
    return MakeNewFile(handle, Options.Check) == 0;
}

std::string SealNewFile(OsHandle handle)
{
    if (handle == NoOsHandle)
        return {};
    // The rights go with the flush: a file flushed first could come back after a
    // power cut with no rights for anybody.
    CheckStep(OsGiveRights(TheTarget.Handle, handle, TheTarget.Info), PlaceRights);
    if (!Options.Check)
        CheckStep(OsSync(handle), PlaceFlush);
    CheckStep(OsClose(handle), PlaceCloseWrite);
    return NewInTargetDir ? TheTarget.Dir + NewName : NewName;
}

void PutNewInPlace()
{
    if (NewName.empty())
        return;
    CheckInterrupt();
    if (Options.Check) {
        // Only a command was to see the new contents: nothing takes the target's place.
        CheckStep(OsDelete(NewName), PlaceCheckCopy);
        NewName.clear();
        return;
    }
    if (NewInTargetDir)
        CheckStep(OsRenameReplaceAt(TheTarget.DirHandle, NewName, TheTarget.Leaf), PlaceCommitRename);
    else
        CheckStep(OsRenameReplace(NewName, TheTarget.Path), PlaceCommitRename);
    // The previous file is now only at the hold name.
    if (TheTarget.Stage == RewriteStage::HoldTaken)
        TheTarget.Stage = RewriteStage::NewInPlace;
    NewName.clear();
}

void KeepBackup(bool changed)
{
    CheckInterrupt();
    if (!changed) {
        // The target's name never left the previous file: the hold name goes.
        if (TheTarget.Stage == RewriteStage::HoldTaken && HoldIsTheRunsOwn())
            CheckStep(OsDeleteAt(TheTarget.DirHandle, TheTarget.HoldLeaf), PlaceHoldRemove);
        TheTarget.Stage = RewriteStage::Finished;
        CheckInterrupt();
        return;
    }
    // The hold file becomes the backup: the previous file itself, or its copy.
    if (HoldIsTheRunsOwn()) {
        BackupInfo = HoldInfo;
        NameBackup(TheTarget.HoldLeaf);
    } else {
        WriteBackupFromHeld();
    }
    TheTarget.Stage = RewriteStage::BackupNamed;
    FlushDirectory(PlaceFinalFlush);
    // An interruption up to the very end still puts the previous file back.
    CheckInterrupt();
    TheTarget.Stage = RewriteStage::Finished;
}

void SetNewFileAside(OsHandle handle)
{
    if (!AsideName.empty()) {
        CheckStep(OsClose(AsideHandle), PlaceCloseWrite);
        CheckStep(DeleteNewFile(AsideName), PlaceNewFile);
    }
    AsideName = NewName;
    AsideHandle = handle;
    NewName.clear();
}

void DropNewFile(OsHandle handle)
{
    if (handle != NoOsHandle)
        CheckStep(OsClose(handle), PlaceCloseWrite);
    if (NewName.empty())
        return;
    CheckStep(DeleteNewFile(NewName), PlaceNewFile);
    NewName.clear();
}

OsHandle TakeNewFileBack()
{
    NewName = AsideName;
    AsideName.clear();
    OsHandle handle = AsideHandle;
    AsideHandle = NoOsHandle;
    return handle;
}

void RestoreTarget()
{
    for (std::string* name : {&NewName, &AsideName}) {
        if (name->empty())
            continue;
        DeleteNewFile(*name);
        name->clear();
    }
    RewriteStage stage = TheTarget.Stage;
    TheTarget.Stage = RewriteStage::Finished;
    switch (stage) {
    case RewriteStage::HoldTaken:
        // The target's name still has the previous file: the hold name goes.
        if (IsTheFile(TheTarget.HoldLeaf, HoldInfo))
            OsDeleteAt(TheTarget.DirHandle, TheTarget.HoldLeaf);
        break;
    case RewriteStage::NewInPlace:
        // The hold file, the previous file or a copy of it byte for byte, goes back.
        if (IsTheFile(TheTarget.HoldLeaf, HoldInfo))
            PutBack(TheTarget.HoldLeaf, PlaceHoldPutBack);
        break;
    case RewriteStage::BackupNamed:
        if (IsTheFile(TheTarget.BackupLeaf, BackupInfo))
            PutBack(TheTarget.BackupLeaf, PlaceBackupPutBack);
        break;
    default: break;
    }
}

void TellFailedPutBack()
{
    if (FailedPutBack.empty())
        return;
    TellCaller(FailedPutBack);
    FailedPutBack.clear();
}
