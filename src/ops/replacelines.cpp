#include "ops/ops.h"
#include "run/runstate.h"
#include "textfile/linewalk.h"
#include "textfile/matching.h"

namespace {

void PutNewLine(const WalkLine& line) { ReplaceWalkLine(line, ParamTable[4]); }

}  // namespace

void ReplaceLines(bool partialMatch)
{
    // The lines are walked in place; the first replaced one starts the new file.
    ChangeMatchingLines(ParamTable[3], ResolveCompareMode(ParamTable[5]), partialMatch, ParamTable[6], PutNewLine);
}
