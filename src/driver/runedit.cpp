#include <new>

#include "driver/driver.h"
#include "driver/options.h"
#include "driver/validation.h"
#include "log/log.h"
#include "ops/ops.h"
#include "platform/platform.h"
#include "run/console.h"
#include "run/exitpath.h"
#include "run/names.h"
#include "run/links.h"
#include "run/runstate.h"
#include "run/saferewrite.h"
#include "run/text.h"
#include "textfile/backups.h"
#include "textfile/changes.h"
#include "textfile/linewalk.h"
#include "textfile/textfile.h"

namespace {

[[noreturn]] void RefuseHeld()
{
    WriteLog("TALVORN: Hold file " + Target().HoldName + " already exists, " + FileName + " not changed");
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

// The target opened for reading in the directory the walk ended in, without
// following a link. Where the walk went through a link of another user, judged on
// the file it reached, the file opened must be that very file.
int OpenWalkedTarget(const WalkEnd& end, OsHandle& file, OsFileInfo& info)
{
    if (int err = OsOpenReadAt(end.Dir, end.Leaf, file, info))
        return err;
    if (!info.IsRegular)
        RefuseNotRegular();
    return !end.ThroughOthersLink || IsSameFile(info, end.Info) ? 0 : OsErrNotFound;
}

// A run that only reads walks to the file as a changing run does and reads
// through the handle it opened there.
void CheckTargetToRead()
{
    WalkEnd end = WalkToTarget();
    if (end.Exists && !end.Info.IsRegular)
        RefuseNotRegular();
    OsHandle file = NoOsHandle;
    OsFileInfo info;
    int err = end.Exists ? OpenWalkedTarget(end, file, info) : OsErrNotFound;
    if (err != 0)
        RefuseNotFound(err);
    if (!OpenForReadFrom(WorkFile, file, Target().Path))
        RefuseNotFound();
    AdoptTarget(NoOsHandle, file, info);
}

// A changing run walks to the file, opens the directory the walk ended in once
// more for its own steps and the file in it once, without following a link.
// Everything later is decided on these two handles.
void OpenTarget()
{
    WalkEnd end = WalkToTarget();
    const RewriteTarget& target = Target();
    if (end.Exists && !end.Info.IsRegular)
        RefuseNotRegular();
    if (!end.Reached)
        RefuseNotFound();
    OsHandle dir = NoOsHandle;
    int opened = OsOpenDirectoryFrom(end.Dir, dir);
    if (opened != 0)
        RefuseNotFound(opened);
    OsHandle file = NoOsHandle;
    OsFileInfo info;
    bool exists = end.Exists;
    for (int attempt = 1;; ++attempt) {
        int err = exists ? OpenWalkedTarget(end, file, info) : OsErrNotFound;
        if (err == 0)
            break;
        if (err != OsErrNotFound)
            RefuseNotFound(err);
        // A target that is missing while a hold file stands is refused with the hold
        // line: the hold file may be all that is left of it. A name that stands again
        // (another program put a file back meanwhile) is opened once more.
        OsFileInfo hold;
        if (OsEntryInfoAt(dir, target.HoldLeaf, hold) == 0)
            RefuseHeld();
        if (attempt == 10 || end.ThroughOthersLink)
            RefuseNotFound();
        OsFileInfo entry;
        err = OsEntryInfoAt(dir, target.Leaf, entry);
        if (err == 0 && !entry.IsRegular && !entry.IsLink)
            RefuseNotRegular();
        if (err == 0 ? entry.IsLink : err != OsErrNotFound)
            RefuseNotFound();
        exists = err == 0;
    }
    AdoptTarget(dir, file, info);
}

// Anybody who may read the file can hold a lock on it: without a hold file the
// lock is another program's, and the line says so.
[[noreturn]] void RefuseLocked()
{
    OsFileInfo hold;
    if (OsEntryInfoAt(Target().DirHandle, Target().HoldLeaf, hold) == OsErrNotFound) {
        WriteLog("TALVORN: Filename " + FileName + " is locked by another program, not changed");
        EndRefused();
    }
    RefuseHeld();
}

// Takes the hold name, which is also the lock that lets only one run in: the lock
// on the target first, then the name. A left-over second name of the target that
// no run holds is removed on the way: a run that was killed left it.
void StartSafeRewrite()
{
    bool locked = false;
    if (!LockTarget(locked))
        RefuseLocked();
    HoldCheck check = CheckHoldName(locked, true);
    if (check == HoldCheck::Held)
        RefuseHeld();
    if (check == HoldCheck::LeftOver)
        WriteLog("TALVORN: Left-over hold file " + Target().HoldName + " removed, it was a second name of " + FileName);
    HoldResult hold = TakeHold();
    if (hold == HoldResult::Held)
        RefuseHeld();
}

// The new contents of the edit: sealed, looked at by the command of --validate
// where they are, complete, and put in the target's place.
// The command is given a name that leads to this very file, which nobody can point
// elsewhere before the rename.
void CommitEdit(OsHandle newFile)
{
    OsHandle kept = NoOsHandle;
    std::string shown;
    if (Options.Validate && newFile != NoOsHandle)
        CheckStep(OsNameForProgram(newFile, kept, shown), PlaceValidateRun);
    std::string path = SealNewFile(newFile);
    if (!path.empty())
        ValidateNewFile(shown.empty() ? path : shown);
    if (kept != NoOsHandle)
        OsClose(kept);
    PutNewInPlace();
}

// After the edits: the commit of their new contents, the backup, the diff, and
// the removal of older backups.
[[noreturn]] void FinishRun(bool changed, OsHandle newFile)
{
    if (changed)
        CommitEdit(newFile);
    if (!Options.Check) {
        KeepBackup(changed);
        // The edit and its backup stand: what fails from here on changes no result.
        EditFinal = changed;
    }
    // The diff goes out once the change can no longer be undone, so that a run that
    // ends with the file as it was has shown none; it reads the previous file
    // through the handle the run still holds.
    if (Options.Diff && changed)
        WriteDiff(Target().Handle, FileName);
    if (Options.Keep > 0 && EditFinal)
        RemoveOldBackups(Options.Keep);
    EndRun(0);
}

// The text an edit of a list reads: the new contents of the edits before it,
// through the handle that wrote them, or the previous file while none changed it.
std::uint64_t OpenEditSource(OsHandle kept)
{
    OsHandle source = kept != NoOsHandle ? kept : Target().Handle;
    if (!OpenForReadFrom(WorkFile, source, Target().Path))
        EndEditFailed("TALVORN: Filename " + FileName + " not found");
    OsFileInfo read;
    CheckStep(OsHandleInfo(source, read), PlaceFileInfo);
    return read.Size;
}

// After an edit of a list (or several in one pass) that read sourceSize bytes: new
// contents are set aside for the next edit to read.
void KeepEditResult(OsHandle& kept, std::uint64_t sourceSize)
{
    OsHandle made = NoOsHandle;
    if (TakeNewContents(made)) {
        JoinRecordedChanges(sourceSize);
        SetNewFileAside(made);
        kept = made;
    }
}

// The edits of a list, each on the new contents of those before: edits that can
// share a pass make one together, the others one each (as do those of a text that
// one pass cannot take). The last new contents are committed once, as one edit's are.
[[noreturn]] void RunEditList(int count)
{
    std::vector<ListLine> edits = CheckedEditList(count);
    std::vector<ListEdit> decoded;
    for (const ListLine& edit : edits)
        decoded.push_back(DecodedEdit(edit));
    OpenTarget();
    if (Options.Check && CheckHoldOnly() == HoldCheck::Held)
        RefuseLocked();
    if (!Options.Check)
        StartSafeRewrite();
    OsHandle kept = NoOsHandle;
    for (std::size_t at = 0; at < edits.size();) {
        std::size_t end = at + 1;
        while (JoinsOnePass(decoded[at]) && end < edits.size() && JoinsOnePass(decoded[end]))
            ++end;
        if (end - at > 1) {
            std::uint64_t size = OpenEditSource(kept);
            if (EditInOnePass(decoded.data() + at, end - at)) {
                KeepEditResult(kept, size);
                at = end;
                continue;
            }
        }
        for (; at < end; ++at) {
            std::uint64_t size = OpenEditSource(kept);
            RunListEdit(edits[at]);
            KeepEditResult(kept, size);
        }
    }
    bool changed = kept != NoOsHandle;
    FinishRun(changed, changed ? TakeNewFileBack() : NoOsHandle);
}

}  // namespace

void InitState() { LogPath = "TALVORN.LOG"; }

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
    if (!Options.Edits && (count < 3 || count > 6)) {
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
    if (Options.Edits)
        RunEditList(count);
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

    if (Options.Check && CheckHoldOnly() == HoldCheck::Held)
        RefuseLocked();
    if (!Options.Check)
        StartSafeRewrite();
    // The edit reads the previous file through the handle opened when it was checked.
    if (!OpenForReadFrom(WorkFile, Target().Handle, Target().Path))
        EndEditFailed("TALVORN: Filename " + FileName + " not found");
    function->Edit(modifier == function->Modifier);
    OsHandle newFile = NoOsHandle;
    bool changed = TakeNewContents(newFile);
    FinishRun(changed, newFile);
}
