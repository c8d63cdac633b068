// Compare modes: both texts are brought into a normal form, then compared as whole
// lines or searched one inside the other. The first letter of a mode says what
// happens to blanks, the second what happens to case; I ignores, S and C keep.
#pragma once

#include <cstddef>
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

// A search text made ready for finding it fast, over and over, in long texts.
struct TextSearch {
    std::string Text;  // upper case already when folding
    bool Fold = false;  // a to z in the searched text count as A to Z
    std::size_t Skip[256] = {};  // how far to move on, by the byte under the search text's last one
};

void PrepareSearch(TextSearch& search, std::string_view text, bool fold);
// Where the leftmost occurrence of the search text in [from, end) starts; end when
// there is none, and always for an empty search text.
const char* FindSearchText(const TextSearch& search, const char* from, const char* end);
