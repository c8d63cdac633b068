#include <string>

#include "driver/runstate.h"
#include "ops/ops.h"
#include "textfile/linelist.h"
#include "textfile/text.h"

namespace {

// Leftmost occurrence of what in line, folding a to z in the line when asked
// (what is then upper-case already); npos when what is empty or absent.
std::size_t FindText(std::string_view line, std::string_view what, bool fold)
{
    if (what.empty() || what.size() > line.size())
        return std::string_view::npos;
    if (!fold)
        return line.find(what);
    for (std::size_t i = 0; i + what.size() <= line.size(); ++i) {
        std::size_t j = 0;
        while (j < what.size() && UpperChar(line[i + j]) == what[j])
            ++j;
        if (j == what.size())
            return i;
    }
    return std::string_view::npos;
}

}  // namespace

void ChangeText(bool exactCase)
{
    const std::string& oldText = ParamTable[3];
    const std::string& newText = ParamTable[4];
    bool fold = !exactCase;
    std::string old = fold ? UpperText(oldText) : oldText;
    std::string first = ParamTable[5].empty() ? oldText : ParamTable[5];
    std::string second = ParamTable[6].empty() ? oldText : ParamTable[6];
    if (fold) {
        first = UpperText(first);
        second = UpperText(second);
    }
    LoadLines();
    bool changed = false;
    std::string joined;
    for (std::uint32_t line = Head; line != NoLine; line = LineNodes[line].Next) {
        std::string_view text = LineText(line);
        std::size_t at = FindText(text, old, fold);
        if (at == std::string_view::npos || FindText(text, first, fold) == std::string_view::npos ||
            FindText(text, second, fold) == std::string_view::npos)
            continue;
        changed = true;
        joined.assign(text.substr(0, at));
        joined += newText;
        joined += text.substr(at + oldText.size());
        SetLineText(line, KeepText(joined));
    }
    if (changed)
        SaveLines();
}
