#include <string>

#include "driver/runstate.h"
#include "ops/ops.h"
#include "textfile/linewalk.h"
#include "textfile/matching.h"
#include "textfile/failure.h"
#include "textfile/text.h"

namespace {

// Leftmost occurrence in line, or npos; never for an empty text.
std::size_t FindText(std::string_view line, const TextSearch& what)
{
    const char* end = line.data() + line.size();
    const char* found = FindSearchText(what, line.data(), end);
    return found == end ? std::string_view::npos : static_cast<std::size_t>(found - line.data());
}

}  // namespace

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
    std::string joined;
    WalkLine line;
    std::size_t at = 0;
    while (NextLineWithText(old, line, at)) {
        std::string_view text = line.Text;
        if ((firstCounts && FindText(text, first) == std::string_view::npos) ||
            (secondCounts && FindText(text, second) == std::string_view::npos))
            continue;
        joined.assign(text.substr(0, at));
        joined += newText;
        joined += text.substr(at + oldText.size());
        ReplaceWalkLine(line, joined);
    }
    FinishWalk();
}
