#include "textfile/matching.h"

#include <algorithm>
#include <cstring>

#include "run/text.h"

namespace {

bool DropsBlanks(CompareMode mode) { return mode == CompareMode::II || mode == CompareMode::IC; }
bool FoldsCase(CompareMode mode) { return mode == CompareMode::II || mode == CompareMode::SI; }

// Does the normal form of line, from position start on, begin with search?
bool NormalPrefixAt(std::string_view line, std::size_t start, std::string_view search, bool dropBlanks,
                    bool fold)
{
    std::size_t j = 0;
    for (std::size_t i = start; i < line.size() && j < search.size(); ++i) {
        char c = line[i];
        if (dropBlanks && c == ' ')
            continue;
        if (fold)
            c = UpperChar(c);
        if (c != search[j])
            return false;
        ++j;
    }
    return j == search.size();
}

}  // namespace

CompareMode ResolveCompareMode(std::string_view argument)
{
    std::string mode = UpperText(argument);
    if (mode == "SI")
        return CompareMode::SI;
    if (mode == "SC")
        return CompareMode::SC;
    if (mode == "IC")
        return CompareMode::IC;
    return CompareMode::II;
}

std::string NormaliseText(std::string_view text, CompareMode mode)
{
    std::string result = FoldsCase(mode) ? UpperText(text) : std::string(text);
    return DropsBlanks(mode) ? StripSpaces(result) : result;
}

bool LineEquals(std::string_view line, std::string_view normalSearch, CompareMode mode)
{
    switch (mode) {
    case CompareMode::SC:
        return line == normalSearch;
    case CompareMode::SI:
        return line.size() == normalSearch.size() &&
               std::equal(line.begin(), line.end(), normalSearch.begin(),
                          [](char a, char b) { return UpperChar(a) == b; });
    default: {
        bool fold = FoldsCase(mode);
        std::size_t j = 0;
        for (char c : line) {
            if (c == ' ')
                continue;
            if (j == normalSearch.size() || (fold ? UpperChar(c) : c) != normalSearch[j])
                return false;
            ++j;
        }
        return j == normalSearch.size();
    }
    }
}

bool LineContains(std::string_view line, std::string_view normalSearch, CompareMode mode)
{
    if (normalSearch.empty())
        return false;
    if (mode == CompareMode::SC)
        return line.find(normalSearch) != std::string_view::npos;
    bool dropBlanks = DropsBlanks(mode);
    bool fold = FoldsCase(mode);
    char first = normalSearch[0];
    char lower = (fold && first >= 'A' && first <= 'Z') ? static_cast<char>(first - 'A' + 'a') : first;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c != first && c != lower)
            continue;
        if (NormalPrefixAt(line, i, normalSearch, dropBlanks, fold))
            return true;
    }
    return false;
}

void PrepareSearch(TextSearch& search, std::string_view text, bool fold)
{
    search.Text.assign(text);
    search.Fold = fold;
    std::size_t size = text.size();
    for (std::size_t& skip : search.Skip)
        skip = size;
    // Each byte of the search text but its last moves the search text on so far
    // that its last place in the search text lies under that byte.
    for (std::size_t i = 0; i + 1 < size; ++i) {
        char c = text[i];
        search.Skip[static_cast<unsigned char>(c)] = size - 1 - i;
        if (fold && c >= 'A' && c <= 'Z')
            search.Skip[static_cast<unsigned char>(c - 'A' + 'a')] = size - 1 - i;
    }
}

const char* FindSearchText(const TextSearch& search, const char* from, const char* end)
{
    std::size_t size = search.Text.size();
    if (size == 0 || static_cast<std::size_t>(end - from) < size)
        return end;
    const char* text = search.Text.data();
    if (size == 1 && !search.Fold) {
        auto* found = static_cast<const char*>(std::memchr(from, text[0], static_cast<std::size_t>(end - from)));
        return found ? found : end;
    }
    char last = text[size - 1];
    for (const char* at = from; static_cast<std::size_t>(end - at) >= size;) {
        char c = at[size - 1];
        if ((search.Fold ? UpperChar(c) : c) == last) {
            std::size_t j = 0;
            if (search.Fold) {
                while (j + 1 < size && UpperChar(at[j]) == text[j])
                    ++j;
            } else {
                while (j + 1 < size && at[j] == text[j])
                    ++j;
            }
            if (j + 1 == size)
                return at;
        }
        at += search.Skip[static_cast<unsigned char>(c)];
    }
    return end;
}
