#include "run/links.h"

#include <vector>

#include "run/names.h"

namespace {

constexpr int MostLinks = 40;

}  // namespace

LinkChain FollowLinks(const std::string& path)
{
    LinkChain chain;
    chain.End = path;
    std::vector<std::uint32_t> owners;  // of the links that are neither root's nor the run's own
    std::uint32_t self = OsUserId();
    for (int hop = 0; hop <= MostLinks; ++hop) {
        OsFileInfo info;
        std::string target;
        int err = OsLinkEntry(chain.End, info, target);
        if (err != 0) {
            // Nothing at the end, or a path the run may not look into, is no file;
            // a link whose text cannot be read is a failed step.
            if (info.IsLink)
                chain.Error = err;
            break;
        }
        if (!info.IsLink) {
            chain.EndExists = true;
            chain.EndInfo = info;
            break;
        }
        if (hop == MostLinks)
            break;  // a loop, or a chain too long to be meant: no file is found through it
        if (info.Owner != 0 && info.Owner != self)
            owners.push_back(info.Owner);
        chain.End = OsIsAbsolutePath(target) ? target : DirectoryOf(chain.End) + target;
    }
    for (std::uint32_t owner : owners)
        if (!chain.EndExists || owner != chain.EndInfo.Owner)
            chain.Trusted = false;
    return chain;
}
