#include "driver/runstate.h"
#include "ops/ops.h"
#include "textfile/linewalk.h"
#include "textfile/matching.h"

void DeleteLines(bool partialMatch)
{
    CompareMode mode = ResolveCompareMode(ParamTable[4]);
    std::int16_t limit = 0;
    bool limited = ReadCountArg(ParamTable[5], limit);
    // The lines are walked in place; the first deleted one starts the new file,
    // which gets every line that stays.
    StartWalk();
    LineTest test;
    PrepareLineTest(test, NormaliseText(ParamTable[3], mode), mode, partialMatch);
    WalkLine line;
    // A limit below one still lets the first line be deleted.
    if (limited && limit < 1) {
        if (NextWalkLine(line) && LineMatches(test, line.Text))
            DropWalkLine(line);
        FinishWalk();
        return;
    }
    std::int16_t deleted = 0;
    while (NextMatchingLine(test, line)) {
        DropWalkLine(line);
        if (limited && ++deleted >= limit)
            break;
    }
    FinishWalk();
}
