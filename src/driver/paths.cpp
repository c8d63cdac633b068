/*
 * Walks to FileName under the link rule, ends the run on an error or a refused link, and names the
 * target after the directory and leaf reached.
 */
#include "driver/driver.h"

#include "log/log.h"
#include "run/exitpath.h"
#include "run/links.h"
#include "run/runstate.h"
#include "run/saferewrite.h"
#include "run/console.h"
#include "run/text.h"

WalkEnd WalkToTarget()
{
    WalkEnd end = WalkPath(FileName);
    // Kept before the checks below, because a refusal is logged through this directory.
    if (!LogDirWalked) {
        LogDirHandle = end.TypedDir;
        LogDirWalked = true;
    }
    CheckStep(end.Error, PlaceReadLink);
    if (!end.Trusted) {
        WriteLog("TALVORN: Filename " + FileName + " is a link that another user owns");
        TellCaller("the link " + end.RefusedLink + " belongs to user " + NumberText(end.RefusedOwner) +
                   ", who does not own what it leads to");
        EndRefused();
    }
    NameTarget(end.DirName + end.Leaf);
    return end;
}
