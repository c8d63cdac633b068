#include <string>

#include "run/runstate.h"
#include "ops/ops.h"
#include "textfile/linewalk.h"
#include "textfile/matching.h"
#include "run/exitpath.h"
#include "run/text.h"

void ChangeText(bool exactCase)
{
    const std::string& oldText = ParamTable[3];
    const std::string& newText = ParamTable[4];
    // Without exact case, a to z in the line count as A to Z and the search texts are upper-cased.
    bool fold = !exactCase;
    const std::string& firstText = ParamTable[5].empty() ? oldText : ParamTable[5];
    const std::string& secondText = ParamTable[6].empty() ? oldText : ParamTable[6];
    TextSearch old;
    TextSearch first;
    TextSearch second;
    PrepareSearch(old, fold ? UpperText(oldText) : oldText, fold);
    PrepareSearch(first, fold ? UpperText(firstText) : firstText, fold);
    PrepareSearch(second, fold ? UpperText(secondText) : secondText, fold);
    // A companion text that is the old text adds no condition of its own.
    bool firstCounts = first.Text != old.Text;
    bool secondCounts = second.Text != old.Text && second.Text != first.Text;
    // The old text is looked for in whole pieces of the text at once: it holds no
    // line end, so each occurrence lies inside one line, and the lines between
    // are not looked at one by one. The first changed line starts the new file.
    StartWalk();
    WalkLine line;
    std::uint64_t at = 0;
    while (NextLineWithText(old, line, at)) {
        if ((firstCounts && !WalkLineHolds(first, line)) || (secondCounts && !WalkLineHolds(second, line)))
            continue;
        ChangeInWalkLine(line, at, old.Text.size(), newText);
    }
    FinishWalk();
}
