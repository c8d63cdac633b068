#include "driver/driver.h"

#include "driver/runstate.h"
#include "log/log.h"
#include "platform/platform.h"
#include "textfile/failure.h"
#include "textfile/links.h"

PathParts SplitPathParts(const std::string& path)
{
    std::size_t cut = path.size();
    while (cut > 0 && !OsIsSeparator(path[cut - 1]))
        --cut;
    PathParts parts;
    parts.Dir = path.substr(0, cut);
    std::size_t dot = path.find('.', cut);
    if (dot == std::string::npos) {
        parts.Name = path.substr(cut);
    } else {
        parts.Name = path.substr(cut, dot - cut);
        parts.Ext = path.substr(dot);
    }
    return parts;
}

void SplitPath(const std::string& path)
{
    PathParts parts = SplitPathParts(path);
    DirPart = parts.Dir;
    NamePart = parts.Name.substr(0, 8);
    ExtPart = parts.Ext.substr(0, 4);
}

std::string ResolveLinks(const std::string& path)
{
    LinkChain chain = FollowLinks(path);
    CheckStep(chain.Error, PlaceReadLink);
    if (!chain.Trusted) {
        WriteLog("TALVORN: Filename " + FileName + " is a link that another user owns");
        EndRefused();
    }
    return chain.End;
}
