#include <gtest/gtest.h>

#include "support/edit_case.h"

TEST(ReplaceLines, WhichLinesAreReplaced)
{
    const FunctionCase cases[] = {
        // No line matches: the file is left exactly as it was.
        {CrLf({"a", "b"}), {"R", "x", "y"}, 0, CrLf({"a", "b"}), false},
        {Lf({"a", "b"}), {"R", "x", "y"}, 0, Lf({"a", "b"}), false},
        {"a\rb", {"R", "x", "y"}, 0, "a\rb", false},
        // Every matching line, case and blanks ignored; the others untouched.
        {CrLf({"x", "a", "X", " x ", "xx"}), {"R", "x", "y"}, 0, CrLf({"y", "a", "y", "y", "xx"}), true},
        // The first, the last and the only line.
        {CrLf({"x", "a"}), {"R", "x", "y"}, 0, CrLf({"y", "a"}), true},
        {CrLf({"a", "x"}), {"R", "x", "y"}, 0, CrLf({"a", "y"}), true},
        {CrLf({"x"}), {"R", "x", "y"}, 0, CrLf({"y"}), true},
        // A line that already is the new line still counts as replaced.
        {CrLf({"a", "y"}), {"R", "y", "y"}, 0, CrLf({"a", "y"}), true},
        {CrLf({"a", "Y"}), {"R", "y", "Y"}, 0, CrLf({"a", "Y"}), true},
        // The new line is taken as given: case, blanks and escapes.
        {CrLf({"a", "x"}), {"R", "x", "New~Line~$G~$p"}, 0, CrLf({"a", "New Line > %"}), true},
        {CrLf({"a", "x"}), {"R", "x", " two  blanks "}, 0, CrLf({"a", " two  blanks "}), true},
        // Only three parameters: matching lines become empty.
        {CrLf({"a", "x", "X"}), {"R", "x"}, 0, CrLf({"a", "", ""}), true},
        {CrLf({"a", "x"}), {"R", "x", ""}, 0, CrLf({"a", ""}), true},
    };
    for (const FunctionCase& c : cases)
        CheckEditCase(c);
}

TEST(ReplaceLines, CompareModesAndPartialMatch)
{
    const FunctionCase cases[] = {
        {CrLf({"Abc", "abc", "a bc"}), {"R", "abc", "Q", "sc"}, 0, CrLf({"Abc", "Q", "a bc"}), true},
        {CrLf({"Abc", "abc", "a bc"}), {"R", "abc", "Q", "SI"}, 0, CrLf({"Q", "Q", "a bc"}), true},
        {CrLf({"Abc", "abc", "a bc"}), {"R", "abc", "Q", "ic"}, 0, CrLf({"Abc", "Q", "Q"}), true},
        {CrLf({"Abc", "abc", "a bc"}), {"R", "abc", "Q", "ii"}, 0, CrLf({"Q", "Q", "Q"}), true},
        {CrLf({"Abc", "abc", "a bc"}), {"R", "abc", "Q", "XY"}, 0, CrLf({"Q", "Q", "Q"}), true},
        {CrLf({"Abc", "abc", "a bc"}), {"R", "abc", "Q", "S~C"}, 0, CrLf({"Q", "Q", "Q"}), true},
        {CrLf({"Abc", "abc"}), {"R", "ABC", "Q", "sc"}, 0, CrLf({"Abc", "abc"}), false},
        // With P the search text only has to occur in the line.
        {CrLf({"abc", "def", "xBx"}), {"RP", "b", "Q"}, 0, CrLf({"Q", "def", "Q"}), true},
        {CrLf({"abc", "def", "xBx"}), {"rp", "b", "Q"}, 0, CrLf({"Q", "def", "Q"}), true},
        {CrLf({"abc", "def", "xBx"}), {"R", "b", "Q"}, 0, CrLf({"abc", "def", "xBx"}), false},
        {CrLf({"abc", "def", "xBx"}), {"RX", "b", "Q"}, 0, CrLf({"abc", "def", "xBx"}), false},
        {CrLf({"abc", "def", "xBx"}), {"RP", "b", "Q", "sc"}, 0, CrLf({"Q", "def", "xBx"}), true},
        {CrLf({"a b c", "abc"}), {"RP", "bc", "Q", "si"}, 0, CrLf({"a b c", "Q"}), true},
        // A search text of blanks only: empty where blanks are ignored, so it equals
        // empty and blank-only lines and occurs in none.
        {CrLf({"a", "", "  ", "b"}), {"R", "~~", "Q"}, 0, CrLf({"a", "Q", "Q", "b"}), true},
        {CrLf({"a", "", "  ", "b"}), {"R", "~~", "Q", "ic"}, 0, CrLf({"a", "Q", "Q", "b"}), true},
        {CrLf({"a", "", "  ", "b"}), {"RP", "~~", "Q"}, 0, CrLf({"a", "", "  ", "b"}), false},
        {CrLf({"a", "", "  ", "b"}), {"RP", "~~", "Q", "ic"}, 0, CrLf({"a", "", "  ", "b"}), false},
        {CrLf({"a", "", "  ", "b"}), {"R", "~~", "Q", "sc"}, 0, CrLf({"a", "", "Q", "b"}), true},
        {CrLf({"a  b", "", " ", "   "}), {"RP", "~~", "Q", "sc"}, 0, CrLf({"Q", "", " ", "Q"}), true},
    };
    for (const FunctionCase& c : cases)
        CheckEditCase(c);
}

TEST(ReplaceLines, CountLimitsTheReplacedLines)
{
    const std::string xxx = CrLf({"x", "x", "x"});
    const std::string axx = CrLf({"a", "x", "x"});
    const FunctionCase cases[] = {
        {CrLf({"x", "a", "x", "x"}), {"R", "x", "y", "", "2"}, 0, CrLf({"y", "a", "y", "x"}), true},
        {axx, {"R", "x", "y", "", "1"}, 0, CrLf({"a", "y", "x"}), true},
        {axx, {"R", "x", "y", "", "2"}, 0, CrLf({"a", "y", "y"}), true},
        {axx, {"R", "x", "y", "", "3"}, 0, CrLf({"a", "y", "y"}), true},
        // A limit of 0 or below looks at the first line only.
        {axx, {"R", "x", "y", "", "0"}, 0, axx, false},
        {axx, {"R", "x", "y", "", "-1"}, 0, axx, false},
        {xxx, {"R", "x", "y", "", "0"}, 0, CrLf({"y", "x", "x"}), true},
        {xxx, {"R", "x", "y", "", "-1"}, 0, CrLf({"y", "x", "x"}), true},
        // The low 16 bits count: 65537 is 1, 40000 is negative.
        {axx, {"R", "x", "y", "", "65537"}, 0, CrLf({"a", "y", "x"}), true},
        {axx, {"R", "x", "y", "", "40000"}, 0, axx, false},
        {xxx, {"R", "x", "y", "", "40000"}, 0, CrLf({"y", "x", "x"}), true},
        {xxx, {"R", "x", "y", "", "65536"}, 0, CrLf({"y", "x", "x"}), true},
        // Other forms of a number, escapes decoded first.
        {xxx, {"R", "x", "y", "", "$2"}, 0, CrLf({"y", "y", "x"}), true},
        {xxx, {"R", "x", "y", "", "+2"}, 0, CrLf({"y", "y", "x"}), true},
        {xxx, {"R", "x", "y", "", "~~2"}, 0, CrLf({"y", "y", "x"}), true},
        {xxx, {"R", "x", "y", "", "$FFFFFFFF"}, 0, CrLf({"y", "x", "x"}), true},
        // No number: no limit.
        {xxx, {"R", "x", "y", "", "*"}, 0, CrLf({"y", "y", "y"}), true},
        {xxx, {"R", "x", "y", "", "2~"}, 0, CrLf({"y", "y", "y"}), true},
        {xxx, {"R", "x", "y", "", "two"}, 0, CrLf({"y", "y", "y"}), true},
        {xxx, {"R", "x", "y", "", "2147483648"}, 0, CrLf({"y", "y", "y"}), true},
        {xxx, {"R", "x", "y", "", "$100000001"}, 0, CrLf({"y", "y", "y"}), true},
        // The count goes with P too.
        {CrLf({"ax", "b", "xc", "x"}), {"RP", "x", "y", "", "2"}, 0, CrLf({"y", "b", "y", "x"}), true},
    };
    for (const FunctionCase& c : cases)
        CheckEditCase(c);
}
