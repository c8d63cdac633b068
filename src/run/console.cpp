/*
 * Turns a failed step into words and puts a run's messages on the console. RunTimeError passes an
 * error number and a place to RunTimeReason, which joins what the run was doing, worded from the
 * target's current state, with the cause of the failure. The finished text goes out through
 * TellCaller. Bytes that are no such message take ShowOnConsole, where the diff option picks the
 * stream.
 */
#include "run/console.h"

#include "platform/platform.h"
#include "run/options.h"
#include "run/runstate.h"
#include "run/saferewrite.h"
#include "run/text.h"

// The caret form is applied to text alone, before the line end is added, so a line break inside a
// name cannot split the message while the real line end stays intact.
void TellCaller(const std::string& text)
{
    // The names in a reason may be anybody's: the text of a link, a directory's name.
    std::string line = "talvorn: " + CaretText(text) + OsConsoleLineEnd;
    // The result is dropped on purpose: RunTimeError reports through here, so raising an error for
    // a failed write would lead straight back.
    OsWriteStderr(line.data(), line.size());
}

int ShowOnConsole(const char* data, std::size_t size)
{
    if (!Options.Diff)
        return OsWriteStdout(data, size);
    OsWriteStderr(data, size);
    return 0;
}

namespace {

// The target as the run knows it: the real file once the links are followed.
std::string TargetText() { return Target().Path.empty() ? FileName : Target().Path; }

// The target's directory as a person would type it.
std::string DirectoryText()
{
    std::string dir = Target().Dir;
    // With '/' as separator, "ro/" becomes "ro", while "/" alone has size 1 and stays the root. An
    // empty directory is shown as ".".
    if (dir.size() > 1 && OsIsSeparator(dir.back()))
        dir.pop_back();
    return dir.empty() ? "." : dir;
}

std::string InDirectory(const std::string& leaf) { return leaf + " in " + DirectoryText(); }

// What the run was doing at each place, with the name it was working on.
std::string DoingAt(RunPlace place)
{
    // Falls back to FileName while Target().Path is still empty, so a failure that early still
    // names a file.
    const std::string target = TargetText();
    // Every RunPlace has a case and there is no default, so a compiler can warn when a new place
    // is left out here.
    switch (place) {
    case PlaceUsage: return "cannot write to the standard output";
    case PlaceReadLink: return "cannot follow the links of " + FileName;
    case PlaceHoldProbe:
    case PlaceHoldCheck: return "cannot look at the hold name " + InDirectory(Target().HoldLeaf);
    case PlaceHoldRename: return "cannot take the hold name " + InDirectory(Target().HoldLeaf);
    case PlaceTargetOpen: return "cannot open " + target;
    case PlaceLock: return "cannot lock " + target;
    case PlaceLeftOver: return "cannot remove the left-over hold name " + InDirectory(Target().HoldLeaf);
    case PlaceHoldRemove: return "cannot give up the hold name " + InDirectory(Target().HoldLeaf);
    case PlaceHoldFlush: return "cannot flush the hold name " + InDirectory(Target().HoldLeaf) + " to disk";
    case PlaceBackupRename: return "cannot name the backup " + InDirectory(Target().BackupLeaf);
    case PlaceFinalFlush: return "cannot flush the directory " + DirectoryText() + " to disk";
    case PlaceBackupWrite: return "cannot write the backup " + InDirectory(Target().BackupLeaf);
    // Both places share one sentence; only the name that still holds the previous contents
    // differs, and the user needs it to recover them by hand.
    case PlaceHoldPutBack:
    case PlaceBackupPutBack:
        return "cannot put the previous contents of " + target + " back from " +
               InDirectory(place == PlaceHoldPutBack ? Target().HoldLeaf : Target().BackupLeaf) + ", where they stay";
    case PlaceRead: return "cannot read " + target;
    case PlaceWrite:
    case PlaceCloseWrite: return "cannot write the new contents of " + target;
    case PlaceCloseRead: return "cannot close " + target;
    case PlaceFlush: return "cannot flush the new contents of " + target + " to disk";
    case PlaceRights: return "cannot give the new contents the owner and rights of " + target;
    case PlaceCommitRename: return "cannot put the new contents in place of " + target;
    case PlaceBackupProbe: return "cannot look for the next free backup name of " + target;
    case PlaceFileInfo: return "cannot read the owner and rights of " + target;
    case PlaceAppendEnd:
    case PlaceLogWrite:
    case PlaceLogClose: return "cannot write to the log " + LogPath;
    case PlaceCopyBytes: return "cannot copy " + target;
    case PlaceNewFile: return "cannot make the new contents of " + target;
    // RunTimeError asks for this text only once EditFinal is set; before that it writes a fixed
    // message that needs no memory.
    case PlaceMemory: return "out of memory";
    case PlaceConsole: return "cannot write the log line to the standard output";
    case PlaceDiffRead: return "cannot read the previous contents of " + target + " for the diff";
    case PlaceDiffWrite: return "cannot write the diff to the standard output";
    case PlaceValidateRun: return "cannot run the validation command on the new contents of " + target;
    case PlaceCheckCopy: return "cannot write the copy of the new contents for the validation command";
    }
    // Reached only by a value that is no listed RunPlace.
    return "cannot go on with " + target;
}

// The words for an error number that the system gave no text for.
const char* ErrorWords(int errorNumber)
{
    switch (errorNumber) {
    case OsErrNotFound: return "No such file or directory";
    case OsErrPathNotFound: return "Path not found";
    case 4: return "Too many open files";
    case OsErrAccess: return "Permission denied";
    case 6: return "Bad file handle";
    case 17: return "Not the same device";
    case OsErrDiskFull: return "No space left on device";
    case 150: return "Read-only file system";
    case 203: return "Not enough memory";
    default: return "General failure";
    }
}

}  // namespace

// For PlaceLock on a.txt with OsErrAccess and no system text, the result is "cannot lock a.txt:
// Permission denied".
std::string RunTimeReason(int errorNumber, RunPlace place)
{
    std::string words = OsErrorText(errorNumber);
    if (words.empty())
        words = ErrorWords(errorNumber);
    return DoingAt(place) + ": " + words;
}
