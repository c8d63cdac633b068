#include "driver/runstate.h"
#include "ops/ops.h"
#include "textfile/linewalk.h"
#include "textfile/matching.h"
#include "textfile/textfile.h"

// The lines are read one piece after the other and not kept: nothing but the
// count is needed of them. Only the lines that hold what a matching line must hold
// (the search text, or in the modes that drop blanks one rare byte of it) are
// compared; after a match, the rest of its line is skipped, so that each line
// counts once.
void CountMatches(std::int16_t& count)
{
    CompareMode mode = ResolveCompareMode(ParamTable[4]);
    StartWalk();
    LineTest test;
    PrepareLineTest(test, NormaliseText(ParamTable[3], mode), mode, true);
    count = 0;
    WalkLine line;
    while (count <= 2 && NextMatchingLine(test, line))
        ++count;
    // The file is read to its end in any case, as a count over all its lines would.
    EndWalkAtTextEnd();
    if (count > 2)
        count = 2;
}
