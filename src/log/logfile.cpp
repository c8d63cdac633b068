#include "log/logfile.h"

#include <cstring>

#include "run/exitpath.h"
#include "run/links.h"
#include "run/names.h"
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

int OpenAt(const std::string& path, bool create, OsHandle& handle)
{
    std::string name = EntryNameOf(path);
    OsHandle dir = NoOsHandle;
    if (int err = OsOpenDirectory(DirectoryOf(path), dir))
        return err;
    int err = create ? OpenOrCreateAt(dir, name, handle) : OsOpenAppendAt(dir, name, false, handle);
    OsClose(dir);
    return err;
}

// A log that is a link is followed only to an existing file, and only when the rule
// for links allows it; the file opened must be the one that the links led to when
// they were looked at.
bool OpenThroughLinks(const std::string& path, OsHandle& handle)
{
    LinkChain chain = FollowLinks(path);
    if (chain.Error != 0 || !chain.Trusted || !chain.EndExists || !chain.EndInfo.IsRegular)
        return false;
    if (OpenAt(chain.End, false, handle) != 0)
        return false;
    OsFileInfo opened;
    if (OsHandleInfo(handle, opened) == 0 && opened.Device == chain.EndInfo.Device &&
        opened.Inode == chain.EndInfo.Inode)
        return true;
    OsClose(handle);
    handle = NoOsHandle;
    return false;
}

}  // namespace

bool OpenLogFile(OsHandle& handle, const std::string& path)
{
    handle = NoOsHandle;
    int err = OpenAt(path, true, handle);
    if (err == OsErrIsLink && !OpenThroughLinks(path, handle))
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
