#include <new>

#include "driver/driver.h"
#include "driver/runstate.h"
#include "log/log.h"
#include "ops/ops.h"
#include "platform/platform.h"
#include "textfile/failure.h"
#include "textfile/linelist.h"
#include "textfile/text.h"
#include "textfile/textfile.h"

namespace {

bool EntryExists(const std::string& path, RunPlace place)
{
    OsFileInfo info;
    int err = OsEntryInfo(path, info);
    if (err == OsErrNotFound || err == OsErrPathNotFound)
        return false;
    CheckStep(err, place);
    return true;
}

std::string HoldNameOf(const std::string& path)
{
    PathParts parts = SplitPathParts(path);
    return parts.Dir + parts.Name.substr(0, 8) + ".GET";
}

[[noreturn]] void RefuseHeld()
{
    WriteLog("TALVORN: Hold file " + HoldName + " already exists, " + FileName + " not changed");
    EndRefused();
}

bool Rewrites(char code) { return code == 'A' || code == 'C' || code == 'D' || code == 'R'; }

bool TargetMissing()
{
    OsFileInfo info;
    return OsPathInfo(FileName, info) == OsErrNotFound;
}

// The target must be a regular file that can be opened for reading. A target that
// is missing while another run holds it is reported as held; while other runs are
// taking it and putting it back, it is looked at again.
void CheckTarget()
{
    char code = ParamTable[2].empty() ? '\0' : ParamTable[2][0];
    for (int attempt = 1;; ++attempt) {
        OsFileInfo info;
        int err = OsPathInfo(FileName, info);
        if (err == 0 && !info.IsRegular) {
            WriteLog("TALVORN: Filename " + FileName + " is not a regular file");
            EndRefused();
        }
        if (err == 0 && OpenForRead(WorkFile, FileName))
            break;
        if (Rewrites(code)) {
            if (TargetMissing()) {
                HoldName = HoldNameOf(ResolveLinks(FileName));
                if (EntryExists(HoldName, PlaceHoldProbe))
                    RefuseHeld();
            }
            // Another run may have been between its steps: look again.
            if (attempt < 10)
                continue;
        }
        WriteLog("TALVORN: Filename " + FileName + " not found");
        EndRefused();
    }
    CheckStep(OsHandleInfo(WorkFile.Handle, TargetInfo), PlaceFileInfo);
    if (!TargetInfo.IsRegular) {
        CloseFile(WorkFile);
        WriteLog("TALVORN: Filename " + FileName + " is not a regular file");
        EndRefused();
    }
    OsHandle handle = WorkFile.Handle;
    WorkFile.Handle = NoOsHandle;
    WorkFile.State = FileState::Closed;
    CheckStep(OsClose(handle), PlaceExistClose);
}

// Sets the target aside under its hold name and puts a copy of it in its place,
// which the edit then works on.
void StartSafeRewrite(char code)
{
    TargetPath = ResolveLinks(FileName);
    PathParts parts = SplitPathParts(TargetPath);
    TargetDir = parts.Dir;
    std::string base = parts.Dir + parts.Name.substr(0, 8);
    BackupName = NextBackupName(base);
    HoldName = base + ".GET";
    // Anything at the hold name, the target itself included, is left alone.
    if (EntryExists(HoldName, PlaceHoldProbe))
        RefuseHeld();
    CheckInterrupt();
    // The exclusive rename is also the lock: of two runs on one name only one gets it.
    int err = OsRenameNoReplace(TargetPath, HoldName);
    if (err == OsErrExists || err == OsErrNotFound)
        RefuseHeld();
    CheckStep(err, PlaceHoldRename);
    HoldInPlace = true;
    std::string failure;
    // An edit that loads the whole file gets the bytes read for the copy, so that
    // it need not read the copy again.
    if (!CopyTextFile(HoldName, TargetPath, HoldName, FileName, failure, LoadsLines(code) ? &CopiedText : nullptr))
        EndEditFailed(failure);
}

// Keeps the new contents with the previous file as the next numbered backup, or,
// when nothing was written, puts the previous file back as it was.
void FinishSafeRewrite()
{
    CheckInterrupt();
    if (FileUnchanged) {
        CheckStep(OsRenameReplace(HoldName, TargetPath), PlaceRestoreRename);
        HoldInPlace = false;
        CheckInterrupt();
        return;
    }
    std::string base = BackupName.substr(0, BackupName.rfind('.'));
    for (;;) {
        int err = OsRenameNoReplace(HoldName, BackupName);
        if (err == 0)
            break;
        if (err != OsErrExists)
            RunTimeError(err, PlaceBackupRename);
        BackupName = NextBackupName(base);
    }
    HoldInPlace = false;
    BackupInPlace = true;
    CheckStep(OsSyncDirectory(TargetDir), PlaceFinalFlush);
    // An interruption up to the very end still puts the previous file back.
    CheckInterrupt();
    BackupInPlace = false;
}

}  // namespace

void InitState()
{
    LogPath = "TALVORN.LOG";
    FileUnchanged = true;
    InitLines();
}

void RunEdit()
{
    OsStartRun();
    std::set_new_handler(OnNoMemory);
    AnswerInfoRequest();
    InitState();

    int count = OsParamCount();
    FileName = count >= 1 ? OsParam(1) : std::string();
    SplitPath(FileName);
    LogPath = DirPart + LogPath;
    if (count < 3 || count > 6) {
        LogCommandLine();
        WriteLog(count < 3 ? "TALVORN: Too few parameters, minimum of 3 required"
                           : "TALVORN: Too many parameters, maximum of 6 allowed");
        EndRefused();
    }
    ParamTable[2] = UpperText(OsParam(2));
    for (int i = 3; i <= count; ++i) {
        ParamTable[i] = OsParam(i);
        DecodeEscapes(ParamTable[i]);
    }
    for (int i = count + 1; i <= 6; ++i)
        ParamTable[i].clear();

    CheckTarget();

    ParamTable[0] = OsParam(2);
    FunctionChar = ParamTable[0].empty() ? '\0' : ParamTable[0][0];
    char code = UpperChar(FunctionChar);
    if (code != 'A' && code != 'C' && code != 'D' && code != 'F' && code != 'R') {
        LogCommandLine();
        WriteLog("TALVORN: Invalid function " + ParamTable[0]);
        EndRefused();
    }
    char modifier = ParamTable[2].size() >= 2 ? ParamTable[2][1] : '\0';

    if (code == 'F') {
        if (!OpenForRead(WorkFile, FileName)) {
            WriteLog("TALVORN: Filename " + FileName + " not found");
            EndRefused();
        }
        CountMatches(FindCount);
        EndRun(FindCount);
    }

    StartSafeRewrite(code);
    if (!OpenForRead(WorkFile, TargetPath))
        EndEditFailed("TALVORN: Filename " + FileName + " not found");
    switch (code) {
    case 'A': AddLine(modifier == 'P'); break;
    case 'C': ChangeText(modifier == 'C'); break;
    case 'D': DeleteLines(modifier == 'P'); break;
    default: ReplaceLines(modifier == 'P'); break;
    }
    FinishSafeRewrite();
    EndRun(0);
}
