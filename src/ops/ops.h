// The five functions of the command line. Each is called once, with WorkFile open
// for reading at the start of the original and the arguments ready in ParamTable 3 to 6.
#pragma once

#include <cstdint>
#include <string_view>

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
