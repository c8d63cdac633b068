// Symbolic links that another user could have planted. A link is followed only when
// its owner could not gain by it: it is owned by root, by the user the run has the
// rights of, or by the owner of the file it leads to. Anyone else could point a name
// in a directory they may write at a file of somebody else, and have this run work
// on that file with its own rights.
#pragma once

#include <string>

#include "platform/platform.h"

struct LinkChain {
    std::string End;  // the path with every link followed
    bool EndExists = false;  // something that is no link stands at End
    OsFileInfo EndInfo;  // that entry itself, when it exists
    bool Trusted = true;  // every link on the way may be followed
    int Error = 0;  // a link whose text could not be read (End is that link)
};

// Follows the links from path on, one after the other (at most 40), and says
// whether each of them may be followed. Directories inside a link's text are
// found as the system finds them; the owner test is made against the entry at the end.
LinkChain FollowLinks(const std::string& path);
