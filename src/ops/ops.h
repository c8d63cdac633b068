// The five functions of the command line. Each is called once, with WorkFile open
// for reading at the start of the original and the arguments ready in ParamTable 3 to 6.
#pragma once

#include <cstdint>
#include <string_view>

void AddLine(bool partialMatch);
void ChangeText(bool exactCase);
void DeleteLines(bool partialMatch);
void ReplaceLines(bool partialMatch);
void CountMatches(std::int16_t& count);

// A count argument: empty, "*" or no number gives no limit; otherwise the low 16
// bits of the signed 32-bit number, decimal or "$" hexadecimal.
bool ReadCountArg(std::string_view text, std::int16_t& limit);
