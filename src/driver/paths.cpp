#include "driver/driver.h"

#include "log/log.h"
#include "run/exitpath.h"
#include "run/links.h"
#include "run/runstate.h"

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
