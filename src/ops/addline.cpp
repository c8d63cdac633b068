#include <cstring>

#include "run/runstate.h"
#include "log/log.h"
#include "ops/ops.h"
#include "run/exitpath.h"
#include "textfile/linewalk.h"
#include "textfile/matching.h"
#include "run/text.h"
#include "textfile/textfile.h"

namespace {

// The new line after the whole text, which is written as it stands, line by line.
void AppendAtEnd(const std::string& newLine)
{
    StartWalk();
    AddLineAtEnd(newLine);
    FinishWalk();
}

// Whether the line is the new line apart from case.
bool IsNewLine(const WalkLine& line, const std::string& newLine)
{
    LineTest test;
    PrepareLineTest(test, UpperText(newLine), CompareMode::SI, false);
    return WalkLineMatches(test, line);
}

// Only the first line is compared; the rest of the text follows the new line.
void AddAtTop(const std::string& newLine)
{
    StartWalk();
    WalkLine first;
    if (NextWalkLine(first) && !IsNewLine(first, newLine))
        AddLineBefore(first, newLine);
    FinishWalk();
}

// The first line that holds the target (case and blanks ignored) gets the new line
// next to it, unless that line already stands there, which means an earlier run
// added it: so only the line before it, or the one after it, is looked at.
void AddNextToTarget(const std::string& newLine, const std::string& target, bool partialMatch, bool before)
{
    StartWalk();
    LineTest test;
    // A line that holds the target also equals it, but for an empty target, which
    // only a line of blanks equals and no line holds.
    PrepareLineTest(test, target, CompareMode::II, partialMatch && !target.empty());
    WalkLine match;
    if (NextMatchingLine(test, match)) {
        if (before) {
            WalkLine farSide;
            if (!WalkLineBefore(match, farSide) || !IsNewLine(farSide, newLine))
                AddLineBefore(match, newLine);
        } else {
            WalkLine farSide;
            WalkLine matched = match;
            if (!NextWalkLine(farSide))
                AddLineAfter(matched, newLine);
            else if (!IsNewLine(farSide, newLine))
                AddLineBefore(farSide, newLine);
        }
    }
    FinishWalk();
}

// Where the new line goes: "BOF", "TOF" or the target text.
std::string AddPosition()
{
    return ParamTable[4].empty() ? std::string("BOF") : StripSpaces(UpperText(ParamTable[4]));
}

}  // namespace

void AddLine(bool partialMatch)
{
    const std::string& newLine = ParamTable[3];
    std::string position = AddPosition();
    if (position == "BOF")
        AppendAtEnd(newLine);
    else if (position == "TOF")
        AddAtTop(newLine);
    else
        AddNextToTarget(newLine, position, partialMatch, UpperText(ParamTable[5]) == "B");
}
