#include "ops/ops.h"
#include "run/runstate.h"
#include "textfile/linewalk.h"
#include "textfile/matching.h"

void DeleteLines(bool partialMatch)
{
    // The lines are walked in place; the first deleted one starts the new file,
    // which gets every line that stays.
    ChangeMatchingLines(ParamTable[3], ResolveCompareMode(ParamTable[4]), partialMatch, ParamTable[5], DropWalkLine);
}
