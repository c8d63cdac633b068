#include "driver/driver.h"

#include "driver/runstate.h"
#include "platform/platform.h"
#include "textfile/failure.h"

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
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        OsFileInfo info;
        if (OsEntryInfo(current, info) != 0 || !info.IsLink)
            return current;
        std::string target;
        CheckStep(OsReadLink(current, target), PlaceReadLink);
        current = OsIsAbsolutePath(target) ? target : SplitPathParts(current).Dir + target;
    }
    return current;
}
