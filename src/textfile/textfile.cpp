#include "textfile/textfile.h"

#include <cstdint>
#include <algorithm>
#include <cstring>

#include "log/log.h"
#include "run/exitpath.h"
#include "run/names.h"
#include "run/options.h"
#include "run/runstate.h"
#include "textfile/validation.h"

TextFile WorkFile;

namespace {

constexpr std::size_t BufferSize = 1 << 20;
int NewFileCount = 0;

}  // namespace

bool OpenForReadFrom(TextFile& file, OsHandle original, const std::string& path)
{
    file.Path = path;
    file.State = FileState::Closed;
    if (OsReopenRead(original, file.Handle) != 0)
        return false;
    // The handle is looked at once as it is opened, as it was when its size set the
    // size of a read buffer: the calls that a run makes stay as they were.
    OsFileInfo info;
    (void)OsHandleInfo(file.Handle, info);
    file.State = FileState::Reading;
    return true;
}

bool OpenForWrite(TextFile& file, const std::string& path)
{
    file.Path = path;
    file.State = FileState::Closed;
    // A run that only checks writes nowhere; what a command is to look at goes to
    // the temporary directory, never beside the target.
    file.Discard = Options.Check && !Options.Validate;
    if (file.Discard) {
        file.State = FileState::Writing;
        file.End = 0;
        return true;
    }
    std::string directory = Options.Check ? OsTempDirectory() : DirectoryOf(path);
    if (Options.Check && directory.empty())
        return false;
    // Beside the target, the new file is made in its opened directory.
    bool inTargetDir = !Options.Check && TargetDirHandle != NoOsHandle && directory == TargetDir;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".talvorn." + std::to_string(OsProcessId()) + "." + std::to_string(++NewFileCount) + ".tmp";
        std::string candidate = inTargetDir ? name : directory + name;
        int err = inTargetDir ? OsCreateExclusiveAt(TargetDirHandle, candidate, file.Handle)
                              : OsCreateExclusive(candidate, file.Handle);
        if (err == OsErrExists)
            continue;
        if (err != 0)
            return false;
        TempPath = candidate;
        TempInTargetDir = inTargetDir;
        file.NewPath = candidate;
        file.InTargetDir = inTargetDir;
        file.State = FileState::Writing;
        // The buffer grows with what is written, up to its full size.
        file.End = 0;
        return true;
    }
    return false;
}

void FlushFile(TextFile& file)
{
    if (file.Discard)
        file.End = 0;
    if (file.End == 0)
        return;
    CheckInterrupt();
    CheckStep(OsWrite(file.Handle, file.Buffer.data(), file.End), PlaceWrite);
    file.End = 0;
}

void WriteBytes(TextFile& file, std::string_view bytes)
{
    // An empty line may have no characters stored anywhere (no data pointer).
    if (bytes.empty())
        return;
    if (file.End + bytes.size() > file.Buffer.size() && file.Buffer.size() < BufferSize) {
        std::size_t size = file.Buffer.size() < 4096 ? 4096 : file.Buffer.size() * 2;
        while (size < file.End + bytes.size() && size < BufferSize)
            size *= 2;
        file.Buffer.resize(size < BufferSize ? size : BufferSize);
    }
    if (file.End + bytes.size() > file.Buffer.size()) {
        FlushFile(file);
        if (bytes.size() >= file.Buffer.size()) {
            WriteStraight(file, bytes);
            return;
        }
    }
    std::memcpy(file.Buffer.data() + file.End, bytes.data(), bytes.size());
    file.End += bytes.size();
}

void WriteStraight(TextFile& file, std::string_view bytes)
{
    FlushFile(file);
    // A MiB at the most a write, with a look for an interruption before each.
    for (std::size_t at = 0; at < bytes.size();) {
        CheckInterrupt();
        std::size_t size = std::min(bytes.size() - at, BufferSize);
        if (!file.Discard)
            CheckStep(OsWrite(file.Handle, bytes.data() + at, size), PlaceWrite);
        at += size;
    }
}

void WriteTextLine(TextFile& file, std::string_view text)
{
    WriteBytes(file, text);
    WriteBytes(file, file.WriteEnd == LineEnd::Lf ? std::string_view("\n") : std::string_view("\r\n"));
}

void WriteTextAsLines(TextFile& to, const char* from, const char* end)
{
    while (from < end) {
        std::size_t run = LinesAsWritten(from, end, to.WriteEnd);
        if (run > 0) {
            WriteBytes(to, std::string_view(from, run));
            from += run;
            continue;
        }
        const char* found = FindLineEnd(from, end);
        WriteTextLine(to, std::string_view(from, static_cast<std::size_t>(found - from)));
        if (found == end)
            break;
        from = found + 1;
        if (*found == '\r' && from < end && *from == '\n')
            ++from;
    }
}

void CloseFile(TextFile& file)
{
    if (file.State == FileState::Closed)
        return;
    bool writing = file.State == FileState::Writing;
    if (writing)
        FlushFile(file);
    file.State = FileState::Closed;
    if (file.Discard)
        return;
    OsHandle handle = file.Handle;
    file.Handle = NoOsHandle;
    CheckStep(OsClose(handle), writing ? PlaceCloseWrite : PlaceCloseRead);
}

void CommitFile(TextFile& file, bool flushToDisk)
{
    FlushFile(file);
    if (file.Discard) {
        CloseFile(file);
        file.Discard = false;
        return;
    }
    // The rights go with the flush: a file flushed first could come back after a
    // power cut with no rights for anybody.
    CheckStep(OsGiveRights(TargetHandle, file.Handle, TargetInfo), PlaceRights);
    if (flushToDisk && !Options.Check)
        CheckStep(OsSync(file.Handle), PlaceFlush);
    // The command looks at the new contents of the edit, complete, before they take
    // the target's place, under a name that leads to this very file.
    OsHandle shown = NoOsHandle;
    std::string shownName;
    if (file.NewContents && Options.Validate)
        CheckStep(
            OsNameForProgram(file.Handle, file.InTargetDir ? TargetDir + file.NewPath : file.NewPath, shown, shownName),
            PlaceValidateRun);
    CloseFile(file);
    if (file.NewContents)
        ValidateNewFile(shownName);
    if (shown != NoOsHandle)
        OsClose(shown);
    CheckInterrupt();
    if (Options.Check) {
        // Only a command was to see the new contents: nothing takes the target's place.
        CheckStep(OsDelete(file.NewPath), PlaceCheckCopy);
        TempPath.clear();
        file.NewPath.clear();
        return;
    }
    if (file.InTargetDir)
        CheckStep(OsRenameReplaceAt(TargetDirHandle, file.NewPath, TargetLeaf), PlaceCommitRename);
    else
        CheckStep(OsRenameReplace(file.NewPath, file.Path), PlaceCommitRename);
    // The previous file is now only at the hold name.
    if (Stage == RewriteStage::HoldTaken)
        Stage = RewriteStage::NewInPlace;
    TempPath.clear();
    file.NewPath.clear();
    file.InTargetDir = false;
}

void CopyWholeFile(OsHandle from, TextFile& to)
{
    FlushFile(to);
    if (to.Discard)
        return;
    OsHandle whole = NoOsHandle;
    CheckStep(OsReopenRead(from, whole), PlaceCopyBytes);
    OsFileInfo info;
    int err = OsHandleInfo(whole, info);
    if (err == 0)
        err = OsCopyBytes(whole, to.Handle, info.Size);
    int closed = OsClose(whole);
    CheckStep(err, PlaceCopyBytes);
    CheckStep(closed, PlaceCloseRead);
}

void OpenNewContents(TextFile& file, LineEnd lineEnd)
{
    if (!OpenForWrite(file, TargetPath))
        EndEditFailed("TALVORN: Error opening file for output. Filename = " + FileName);
    file.WriteEnd = lineEnd;
}

void CommitNewContents(TextFile& file)
{
    CommitFile(file, true);
    FileUnchanged = false;
}
