#include "driver/runstate.h"
#include "ops/ops.h"
#include "textfile/linelist.h"
#include "textfile/matching.h"

namespace {

// Takes a line out of the chain; the only line left stays as one empty line, so
// that the list always has a head.
std::uint32_t Unlink(std::uint32_t line)
{
    LineNode& node = LineNodes[line];
    if (node.Prev == NoLine && node.Next == NoLine) {
        SetLineText(line, {});
        return NoLine;
    }
    if (node.Prev != NoLine)
        LineNodes[node.Prev].Next = node.Next;
    else
        Head = node.Next;
    if (node.Next != NoLine)
        LineNodes[node.Next].Prev = node.Prev;
    return node.Next;
}

}  // namespace

void DeleteLines(bool partialMatch)
{
    CompareMode mode = ResolveCompareMode(ParamTable[4]);
    std::int16_t limit = 0;
    bool limited = ReadCountArg(ParamTable[5], limit);
    LoadLines();
    std::string search = NormaliseText(ParamTable[3], mode);
    std::int16_t deleted = 0;
    bool changed = false;
    std::uint32_t line = Head;
    while (line != NoLine) {
        bool match = partialMatch ? LineContains(LineText(line), search, mode) : LineEquals(LineText(line), search, mode);
        std::uint32_t next = LineNodes[line].Next;
        if (match) {
            changed = true;
            next = Unlink(line);
            if (limited)
                ++deleted;
        }
        if (limited && deleted >= limit)
            break;
        line = next;
    }
    if (changed)
        SaveLines();
}
