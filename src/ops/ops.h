// The five functions of the command line. Each is called once, with WorkFile open
// for reading at the start of the original and the arguments ready in ParamTable 3 to 6.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/linewalk.h"
#include "textfile/matching.h"

void AddLine(bool partialMatch);
void ChangeText(bool exactCase);
void DeleteLines(bool partialMatch);
void ReplaceLines(bool partialMatch);
void CountMatches(std::int16_t& count);

// The count limit of D and R. A count argument: empty, "*" or no number gives no
// limit; otherwise the low 16 bits of the signed 32-bit number, decimal or "$"
// hexadecimal.
bool ReadCountArg(std::string_view text, std::int16_t& limit);
// Walks WorkFile and hands each line that matches the search text to change, in
// order, until as many as the count argument allows have been changed; then
// finishes the walk. A limit below one still lets the first line be changed, when
// it matches.
void ChangeMatchingLines(std::string_view search, CompareMode mode, bool partialMatch, std::string_view countArg,
                         void (*change)(const WalkLine& line));

// An edit of a list, ready to run: its function (A, C, D or R), whether the second
// letter modifies it, and its arguments as ParamTable 3 to 6 hold them.
struct ListEdit {
    char Code = '\0';
    bool Modified = false;
    std::string Args[4];
};
// Whether the edit can share a pass with others: every function can, unless an
// argument holds a line end or an end-of-file mark, which would make lines of a
// new line that the next edit reads as several.
bool JoinsOnePass(const ListEdit& edit);
// The edits, in order, in one pass over WorkFile, with the result that they give one
// after the other: one new file and its changes, as one edit's. False, with nothing
// written or recorded and WorkFile closed, for a text without lines and for a text
// with a line longer than a piece: the edits must then run one by one.
bool EditInOnePass(const ListEdit* edits, std::size_t count);
