#include "log/logfile.h"

#include <cstring>

#include "run/exitpath.h"
#include "run/links.h"
#include "run/names.h"
#include "run/runstate.h"
#include "run/text.h"

namespace {

// Opens the existing file name in dir, or creates it when nothing stands there.
// Another run may create it between the two tries: then it is opened.
int OpenOrCreateAt(OsHandle dir, const std::string& name, OsHandle& handle)
{
    int err = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        err = OsOpenAppendAt(dir, name, false, handle);
        if (err != OsErrNotFound)
            return err;
        err = OsOpenAppendAt(dir, name, true, handle);
        // A new log's name is on disk before its first line is.
        if (err == 0) {
            err = OsSyncDirectoryHandle(dir);
            if (err != 0) {
                OsClose(handle);
                handle = NoOsHandle;
            }
            return err;
        }
        if (err != OsErrExists)
            return err;
    }
    return err;
}

// The log's directory: the directory of the name as typed, as the walk to the
// target reached it, or, before that walk, reached by a walk of its own under the
// same rule. None where it cannot be reached so.
// It is opened once more from where the walk holds it, for the steps that make a
// new log there.
OsHandle LogDirectory(const std::string& path)
{
    static OsHandle opened = NoOsHandle;
    if (!LogDirWalked) {
        WalkEnd end = WalkPath(DirectoryOf(path) + ".");
        LogDirHandle = end.Trusted && end.Error == 0 ? end.TypedDir : NoOsHandle;
        LogDirWalked = true;
    }
    if (opened == NoOsHandle && LogDirHandle != NoOsHandle && OsOpenDirectoryFrom(LogDirHandle, opened) != 0)
        opened = NoOsHandle;
    return opened;
}

// A log that is a link is followed only to an existing file, and only when the rule
// for links allows it; the file opened must be the one that the walk reached.
bool OpenThroughLinks(OsHandle dir, const std::string& path, OsHandle& handle)
{
    WalkEnd end = WalkFrom(dir, DirectoryOf(path), EntryNameOf(path));
    if (end.Error != 0 || !end.Trusted || !end.Exists || !end.Info.IsRegular)
        return false;
    if (OsOpenAppendAt(end.Dir, end.Leaf, false, handle) != 0)
        return false;
    OsFileInfo opened;
    if (OsHandleInfo(handle, opened) == 0 && opened.Device == end.Info.Device && opened.Inode == end.Info.Inode)
        return true;
    OsClose(handle);
    handle = NoOsHandle;
    return false;
}

}  // namespace

bool OpenLogFile(OsHandle& handle, const std::string& path)
{
    handle = NoOsHandle;
    OsHandle dir = LogDirectory(path);
    if (dir == NoOsHandle)
        return false;
    int err = OpenOrCreateAt(dir, EntryNameOf(path), handle);
    if (err == OsErrIsLink && !OpenThroughLinks(dir, path, handle))
        return false;
    if (err != 0 && err != OsErrIsLink)
        return false;
    // Only a regular file with one name is written to: a second name of a file
    // could have been planted by anybody who may write the directory.
    OsFileInfo info;
    if (OsHandleInfo(handle, info) != 0 || !info.IsRegular || info.Links != 1) {
        OsClose(handle);
        return false;
    }
    CutEndMark(handle);
    return true;
}

void CutEndMark(OsHandle handle)
{
    OsFileInfo info;
    CheckStep(OsHandleInfo(handle, info), PlaceAppendEnd);
    std::uint64_t look = info.Size < 128 ? info.Size : 128;
    char tail[128];
    std::size_t got = 0;
    CheckStep(OsReadAt(handle, info.Size - look, tail, static_cast<std::size_t>(look), got), PlaceAppendEnd);
    if (auto* sub = static_cast<char*>(std::memchr(tail, SubChar, got)))
        CheckStep(OsTruncate(handle, info.Size - look + static_cast<std::uint64_t>(sub - tail)), PlaceAppendEnd);
}
