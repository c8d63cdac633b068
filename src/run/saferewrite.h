// The safe rewrite of the target, whole: the hold that lets one run in, the new
// file beside the target and its commit, the numbered backup, and the undo that
// the exit path makes. Its state (the target's names and handles, the stage, the
// new file being written) is declared and changed in saferewrite.cpp alone; the
// rest of the program reads it through Target().
//
// A changing run calls, in this order: NameTarget and AdoptTarget once the target
// is open; LockTarget, CheckHoldName and TakeHold; the edit writes its new contents
// into a file from CreateNewFile; SealNewFile and PutNewInPlace put them in the
// target's place; KeepBackup ends the rewrite. Every end of the run before that goes
// through RestoreTarget (by EndRun), which puts the previous file back.
#pragma once

#include <string>

#include "platform/platform.h"

// How far the safe rewrite has come. Only the safe rewrite moves it on.
enum class RewriteStage {
    Nothing,  // nothing held: nothing to undo
    HoldTaken,  // the hold name is the previous file: a second name of the target, or a copy of it
    NewInPlace,  // the target's name has the new contents, the hold name the previous file
    BackupNamed,  // the previous file is the backup, the new contents are in place
    Finished,  // the run's work stands
};

// The file that is edited: the typed name with every symbolic link followed. Hold
// file, new contents and numbered backups are made beside it.
struct RewriteTarget {
    std::string Path;
    std::string Dir;  // Path's directory, with its last separator ("" for the current one)
    std::string Leaf;  // Path's entry in Dir
    std::string HoldLeaf;
    std::string HoldName;  // Dir + HoldLeaf
    std::string BackupName;  // the backup's name as it was chosen (Dir + BackupLeaf)
    std::string BackupLeaf;
    // The directory, opened once after the links were followed: every later step on
    // the target, its hold name, its backups and its new contents works in it by
    // these names of its entries.
    OsHandle DirHandle = NoOsHandle;
    // The target, opened once when it was checked: its kind, rights and contents come
    // from this handle alone, and it holds the run's lock while the hold name stands.
    OsHandle Handle = NoOsHandle;
    OsFileInfo Info;  // rights and owner of the target when the run began
    RewriteStage Stage = RewriteStage::Nothing;
};

const RewriteTarget& Target();

// Sets the target's names from its path (the links followed).
void NameTarget(const std::string& path);
// The handles that the checks of the target ended on (NoOsHandle for a directory
// that was not opened), and what the target's handle showed.
void AdoptTarget(OsHandle dir, OsHandle file, const OsFileInfo& info);

// Whether the hold name stands as the same file as the target.
bool IsSameFile(const OsFileInfo& a, const OsFileInfo& b);

// The lock on the target that only one run can hold: false when another run holds
// it; locked tells whether the file system has locks at all.
bool LockTarget(bool& locked);

enum class HoldCheck {
    Free,  // nothing stands at the hold name
    LeftOver,  // a killed run's second name of the target stood there and was removed
    Held,  // the hold name stands: the run is refused
};
// Looks at the hold name. Whatever stands there is left alone, except a second name
// of the target that no run holds, which is removed when heal is asked for.
HoldCheck CheckHoldName(bool locked, bool heal);

enum class HoldResult {
    Taken,
    Held,  // another file took the hold name first: the run is refused
};
// Chooses the backup's name and takes the hold name: a second name of the target,
// or, where the file system refuses one, a copy of it; the target keeps its name.
HoldResult TakeHold();

// A run that only checks tests the lock and the hold name as a changing run would
// and keeps neither.
HoldCheck CheckHoldOnly();

// A new, empty file for the new contents, beside the target, with no rights for
// anybody until SealNewFile: false when it cannot be made. A run that only checks
// gets NoOsHandle (it writes nowhere), or, when a command is to look at the new
// contents, a file in the temporary directory.
bool CreateNewFile(OsHandle& handle);
// The new file, completely written: gets the target's owner and rights, is
// flushed to disk and closed. Returns its path, for a command to look at.
std::string SealNewFile(OsHandle handle);
// Renames the sealed new file over the target's name (a run that only checks
// removes it instead).
void PutNewInPlace();

// A run of several edits: the new file just written (still open, with no rights
// for anybody) is set aside for the next edit to read through its handle, and the
// one set aside before is closed and removed. TakeNewFileBack makes the one set
// aside the new file again, to be sealed and put in the target's place. A failure
// of the run removes it as it removes the new file.
void SetNewFileAside(OsHandle handle);
OsHandle TakeNewFileBack();
// The new file of an edit that ended without a result is closed and removed.
void DropNewFile(OsHandle handle);

// Ends the safe rewrite: after a change, the previous file becomes the next
// numbered backup and the directory is flushed; without a change the hold name
// is given up and the target is left as it was.
void KeepBackup(bool changed);

// Undoes the safe rewrite up to its stage: removes a new file being written and
// puts the previous file back under the target's name (or removes the second name
// that the run made). Does nothing a second time.
void RestoreTarget();
// Where RestoreTarget could not put the previous file back, tells the caller which
// name holds it; nothing otherwise. Once, as the run ends.
void TellFailedPutBack();
