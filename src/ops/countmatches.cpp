#include "driver/runstate.h"
#include "ops/ops.h"
#include "textfile/linelist.h"
#include "textfile/matching.h"

void CountMatches(std::int16_t& count)
{
    CompareMode mode = ResolveCompareMode(ParamTable[4]);
    LoadLines();
    std::string search = NormaliseText(ParamTable[3], mode);
    count = 0;
    for (std::uint32_t line = Head; line != NoLine && count <= 2; line = LineNodes[line].Next)
        if (LineContains(LineText(line), search, mode))
            ++count;
    if (count > 2)
        count = 2;
}
