// The compare modes against their table: the normal form removes blanks (0x20)
// when the first letter is I and folds a to z to upper case when the second is I;
// a whole-line test compares the normal forms, a partial test looks for a
// non-empty normal form of the search text inside the line's. The mode argument
// is read upper-cased, and anything but the four modes is "II".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "textfile/matching.h"

namespace {

std::string Normal(const std::string& text, bool blanksIgnored, bool caseIgnored)
{
    std::string out;
    for (char c : text) {
        if (blanksIgnored && c == ' ')
            continue;
        if (caseIgnored && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        out += c;
    }
    return out;
}

}  // namespace

// Input: the mode argument, the line and the search text, split at the first two
// NUL bytes (a NUL after them belongs to the search text).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t first = input.find('\0');
    if (first == std::string::npos)
        return 0;
    std::size_t second = input.find('\0', first + 1);
    if (second == std::string::npos)
        return 0;
    std::string argument = input.substr(0, first);
    std::string line = input.substr(first + 1, second - first - 1);
    std::string search = input.substr(second + 1);

    std::string upper = Normal(argument, false, true);
    std::string name = upper == "II" || upper == "SI" || upper == "SC" || upper == "IC" ? upper : "II";
    CompareMode mode = ResolveCompareMode(argument);
    const char* names[] = {"II", "SI", "SC", "IC"};
    if (name != names[static_cast<int>(mode)])
        std::abort();

    bool blanksIgnored = name[0] == 'I';
    bool caseIgnored = name[1] == 'I';
    std::string normalLine = Normal(line, blanksIgnored, caseIgnored);
    std::string normalSearch = Normal(search, blanksIgnored, caseIgnored);
    if (NormaliseText(search, mode) != normalSearch)
        std::abort();
    if (LineEquals(line, normalSearch, mode) != (normalLine == normalSearch))
        std::abort();
    bool contains = !normalSearch.empty() && normalLine.find(normalSearch) != std::string::npos;
    if (LineContains(line, normalSearch, mode) != contains)
        std::abort();
    return 0;
}
