#include "log/logfile.h"

#include "textfile/links.h"

namespace {

struct NameInDirectory {
    std::string Dir;  // up to and including the last separator
    std::string Name;
};

NameInDirectory SplitName(const std::string& path)
{
    std::size_t cut = path.size();
    while (cut > 0 && !OsIsSeparator(path[cut - 1]))
        --cut;
    return {path.substr(0, cut), path.substr(cut)};
}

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
        if (err != OsErrExists)
            return err;
    }
    return err;
}

int OpenAt(const std::string& path, bool create, OsHandle& handle)
{
    NameInDirectory parts = SplitName(path);
    OsHandle dir = NoOsHandle;
    if (int err = OsOpenDirectory(parts.Dir, dir))
        return err;
    int err = create ? OpenOrCreateAt(dir, parts.Name, handle) : OsOpenAppendAt(dir, parts.Name, false, handle);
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

bool OpenLogFile(TextFile& file, const std::string& path)
{
    file.Path = path;
    file.State = FileState::Closed;
    file.Replacing = false;
    OsHandle handle = NoOsHandle;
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
    file.Handle = handle;
    StartAppending(file);
    return true;
}
