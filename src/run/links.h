// The walk from a name as typed to the file it names, one entry at a time, by
// handles, and the rule for the symbolic links met on the way. A link is followed
// only when its owner could not gain by it: it is owned by root, by the user the
// run has the rights of, or by the owner of what the walk reaches through it.
// Anyone else could point a name in a directory they may write at a file or a
// directory of somebody else, and have this run work there with its own rights.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

struct WalkEnd {
    bool Reached = false;  // every directory on the way was found and could be entered
    OsHandle Dir = NoOsHandle;  // the directory the last entry is in, as the walk holds it
    std::string DirName;  // that directory as a path: only for the names the run shows
    std::string Leaf;  // the last entry's name in Dir ("." for a name that ends with a separator)
    bool Exists = false;  // something that is no link stands at Leaf
    OsFileInfo Info;  // that entry, as the walk looked at it
    // The directory of the name as typed, before a last link is followed: where the
    // log of the run is. None where it could not be reached under the rule.
    OsHandle TypedDir = NoOsHandle;
    bool ThroughOthersLink = false;  // a link of another user led here, judged on Info
    bool Trusted = true;  // every link on the way may be followed (the walk stops at the first that may not)
    std::string RefusedLink;  // the first that may not, as a path, and its owner
    std::uint32_t RefusedOwner = 0;
    int Error = 0;  // a link whose text could not be read
};

// Walks path from the root (absolute) or the current directory: each directory
// and the last entry are opened as themselves, without following a link; a link
// is read from the entry held open, judged on what the walk reaches through it,
// and its text walked on from where it stands; ".." is the parent of the
// directory the walk has reached. At most 40 links: a longer chain is no file.
WalkEnd WalkPath(const std::string& path);
// The same for a name inside a directory the run holds (dirName its path).
WalkEnd WalkFrom(OsHandle dir, const std::string& dirName, const std::string& name);
