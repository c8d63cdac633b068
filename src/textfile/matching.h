// Compare modes: both texts are brought into a normal form, then compared as whole
// lines or searched one inside the other. The first letter of a mode says what
// happens to blanks, the second what happens to case; I ignores, S and C keep.
#pragma once

#include <string>
#include <string_view>

enum class CompareMode { II, SI, SC, IC };

// Upper-cased; one of the four modes, "II" for anything else.
CompareMode ResolveCompareMode(std::string_view argument);
std::string NormaliseText(std::string_view text, CompareMode mode);

// Both take the search text already in its normal form (NormaliseText), so that a
// scan over many lines normalises it once; the line is compared in place.
bool LineEquals(std::string_view line, std::string_view normalSearch, CompareMode mode);
// An empty search text occurs nowhere, not even in an empty line.
bool LineContains(std::string_view line, std::string_view normalSearch, CompareMode mode);
