#include "run/runstate.h"
#include "ops/ops.h"
#include "textfile/matching.h"
#include "textfile/textfile.h"

namespace {

// Modes that keep blanks: the search text is looked for in whole pieces of the
// file at once. It holds no line end, so every occurrence lies inside one line;
// after one, the rest of its line is skipped, so that each line counts once.
void CountInPieces(std::int16_t& count, const std::string& search, bool fold)
{
    bool canOccur = search.find_first_of("\r\n") == std::string::npos;
    TextSearch prepared;
    PrepareSearch(prepared, search, fold);
    // The file is read to its end in any case, as a count over all its lines would.
    for (std::string_view piece = ReadTextLines(WorkFile); !piece.empty(); piece = ReadTextLines(WorkFile)) {
        const char* at = piece.data();
        const char* end = at + piece.size();
        while (canOccur && count <= 2) {
            const char* found = FindSearchText(prepared, at, end);
            if (found == end)
                break;
            ++count;
            at = FindLineEnd(found + search.size(), end);
        }
    }
}

void CountByLine(std::int16_t& count, const std::string& search, CompareMode mode)
{
    while (!AtTextEnd(WorkFile)) {
        std::string_view line = ReadTextLine(WorkFile);
        if (count <= 2 && LineContains(line, search, mode))
            ++count;
    }
}

}  // namespace

// The lines are read one piece after the other and not kept: nothing but the
// count is needed of them.
void CountMatches(std::int16_t& count)
{
    CompareMode mode = ResolveCompareMode(ParamTable[4]);
    std::string search = NormaliseText(ParamTable[3], mode);
    count = 0;
    if (mode == CompareMode::SC || mode == CompareMode::SI)
        CountInPieces(count, search, mode == CompareMode::SI);
    else
        CountByLine(count, search, mode);
    CloseFile(WorkFile);
    if (count > 2)
        count = 2;
}
