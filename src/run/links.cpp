#include "run/links.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace {

constexpr int MostLinks = 40;

// A link followed whose owner is neither root nor the run's user: it is judged
// once the walk has gone through its text, when Left entries are still to walk.
struct PendingLink {
    std::uint32_t Owner = 0;
    std::size_t Left = 0;
    std::string Name;  // the link as the walk shows it
};

struct Walk {
    WalkEnd End;
    OsHandle Borrowed = NoOsHandle;  // the caller's directory, never closed here
    OsHandle Cur = NoOsHandle;  // the directory reached
    std::string CurName;
    bool CurInfoKnown = false;
    OsFileInfo CurInfo;
    std::deque<std::string> Rest;  // the entries still to walk
    std::vector<PendingLink> Pending;
    bool TypedSeen = false;
    int Hops = 0;
};

void Release(Walk& walk, OsHandle handle)
{
    if (handle != NoOsHandle && handle != walk.Borrowed && handle != walk.End.TypedDir)
        OsClose(handle);
}

void MoveTo(Walk& walk, OsHandle dir, const std::string& name, const OsFileInfo* info)
{
    Release(walk, walk.Cur);
    walk.Cur = dir;
    walk.CurName = name;
    walk.CurInfoKnown = info != nullptr;
    if (info != nullptr)
        walk.CurInfo = *info;
}

// The entries of text in front of those still to walk; a text that ends with a
// separator (or is the root alone) names a directory, which "." stands for.
void PutInFront(Walk& walk, const std::string& text)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (OsIsSeparator(c)) {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    else
        parts.push_back(".");
    walk.Rest.insert(walk.Rest.begin(), parts.begin(), parts.end());
}

// The links whose text has been walked through are judged on what the walk reached:
// owner is that entry's owner, or none when nothing stands there.
bool JudgeLinks(Walk& walk, const std::uint32_t* owner)
{
    while (!walk.Pending.empty() && walk.Pending.back().Left == walk.Rest.size()) {
        if (owner == nullptr || *owner != walk.Pending.back().Owner) {
            walk.End.RefusedLink = walk.Pending.back().Name;
            walk.End.RefusedOwner = walk.Pending.back().Owner;
            return false;
        }
        walk.Pending.pop_back();
    }
    return true;
}

bool JudgeAtDirectory(Walk& walk)
{
    if (walk.Pending.empty() || walk.Pending.back().Left != walk.Rest.size())
        return true;
    if (!walk.CurInfoKnown && OsHandleInfo(walk.Cur, walk.CurInfo) == 0)
        walk.CurInfoKnown = true;
    return JudgeLinks(walk, walk.CurInfoKnown ? &walk.CurInfo.Owner : nullptr);
}

// A link met on the way: its text is walked next, from the directory it stands in
// or from the root.
bool FollowLink(Walk& walk, OsHandle entry, const OsFileInfo& info, const std::string& name)
{
    std::string text;
    int err = OsReadLinkOf(entry, text);
    OsClose(entry);
    if (err != 0) {
        walk.End.Error = err;
        return false;
    }
    if (++walk.Hops > MostLinks || text.empty())
        return false;  // a loop, or a chain too long to be meant: no file is found through it
    if (info.Owner != 0 && info.Owner != OsUserId())
        walk.Pending.push_back(PendingLink{info.Owner, walk.Rest.size(), walk.CurName + name});
    std::string rest = text;
    if (OsIsAbsolutePath(text)) {
        OsHandle root = NoOsHandle;
        if (OsOpenWalkStart(text, root, rest) != 0)
            return false;
        MoveTo(walk, root, text.substr(0, text.size() - rest.size()), nullptr);
    }
    PutInFront(walk, rest);
    return true;
}

// The last entry: it is looked at, and the walk ends unless it is a link.
bool StepLast(Walk& walk, const std::string& name)
{
    walk.End.Dir = walk.Cur;
    walk.End.DirName = walk.CurName;
    walk.End.Leaf = name;
    walk.End.Reached = true;
    if (name == ".") {
        walk.End.Exists = walk.CurInfoKnown || OsHandleInfo(walk.Cur, walk.CurInfo) == 0;
        walk.End.Info = walk.CurInfo;
        walk.End.Trusted = JudgeLinks(walk, walk.End.Exists ? &walk.CurInfo.Owner : nullptr);
        return false;
    }
    OsHandle entry = NoOsHandle;
    OsFileInfo info;
    if (OsOpenEntryAt(walk.Cur, name, entry, info) != 0) {
        walk.End.Trusted = JudgeLinks(walk, nullptr);
        return false;
    }
    if (info.IsLink) {
        walk.End.Reached = false;
        walk.End.Dir = NoOsHandle;
        if (FollowLink(walk, entry, info, name))
            return true;
        walk.End.Dir = walk.Cur;
        walk.End.Reached = true;
        walk.End.Trusted = walk.End.Error != 0 || JudgeLinks(walk, nullptr);
        return false;
    }
    OsClose(entry);
    walk.End.Exists = true;
    walk.End.Info = info;
    walk.End.ThroughOthersLink = !walk.Pending.empty();
    walk.End.Trusted = JudgeLinks(walk, &info.Owner);
    return false;
}

// A directory on the way; false where the walk cannot go on.
bool StepThrough(Walk& walk, const std::string& name)
{
    if (name != ".") {
        OsHandle entry = NoOsHandle;
        OsFileInfo info;
        if (OsOpenEntryAt(walk.Cur, name, entry, info) != 0)
            return false;
        if (info.IsLink)
            return FollowLink(walk, entry, info, name);
        std::string shown = name == ".." ? walk.CurName + "../" : walk.CurName + name + "/";
        MoveTo(walk, entry, shown, &info);
    }
    walk.End.Trusted = JudgeAtDirectory(walk);
    return walk.End.Trusted;
}

WalkEnd Run(Walk& walk)
{
    while (!walk.Rest.empty()) {
        std::string name = walk.Rest.front();
        walk.Rest.pop_front();
        bool last = walk.Rest.empty();
        if (last && !walk.TypedSeen && walk.Pending.empty()) {
            walk.TypedSeen = true;
            walk.End.TypedDir = walk.Cur;
        }
        if (!(last ? StepLast(walk, name) : StepThrough(walk, name)))
            break;
    }
    if (walk.Cur != walk.End.Dir)
        Release(walk, walk.Cur);
    return walk.End;
}

}  // namespace

WalkEnd WalkPath(const std::string& path)
{
    Walk walk;
    std::string rest;
    if (OsOpenWalkStart(path, walk.Cur, rest) != 0)
        return walk.End;
    walk.CurName = path.substr(0, path.size() - rest.size());
    // An empty name is an entry that is not found.
    if (path.empty())
        walk.Rest.push_back(path);
    else
        PutInFront(walk, rest);
    return Run(walk);
}

WalkEnd WalkFrom(OsHandle dir, const std::string& dirName, const std::string& name)
{
    Walk walk;
    walk.Borrowed = dir;
    walk.Cur = dir;
    walk.CurName = dirName;
    walk.TypedSeen = true;
    PutInFront(walk, name);
    return Run(walk);
}
