#include "run/runstate.h"
#include "ops/ops.h"
#include "textfile/linelist.h"
#include "textfile/matching.h"

void DeleteLines(bool partialMatch)
{
    CompareMode mode = ResolveCompareMode(ParamTable[4]);
    std::int16_t limit = 0;
    bool limited = ReadCountArg(ParamTable[5], limit);
    // The lines are walked in place; the first deleted one starts the new file,
    // which gets every line that stays.
    LoadText();
    std::string search = NormaliseText(ParamTable[3], mode);
    std::int16_t deleted = 0;
    LoadedLine line = FirstLoadedLine();
    do {
        bool match = partialMatch ? LineContains(line.Text, search, mode) : LineEquals(line.Text, search, mode);
        if (match) {
            DropLoadedLine(line);
            if (limited)
                ++deleted;
        }
        if (limited && deleted >= limit)
            break;
    } while (NextLoadedLine(line));
    FinishLoadedEdit();
}
