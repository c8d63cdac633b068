/*
 * Runs the D function over tables of rows that give the text before, the parameters, the expected
 * text and whether this counts as a change. CheckEditCase carries out each row. The tests build on
 * each other: first which lines match by default, then how the compare mode and P alter the match,
 * and last how the fourth parameter limits the deletions.
 */
#include <gtest/gtest.h>

#include "support/edit_case.h"

TEST(DeleteLines, WhichLinesAreDeleted)
{
    // By default blanks and case do not count, and the whole line must match: " X " goes for X,
    // while "X x" stays, as it reads XX without its blank.
    const FunctionCase cases[] = {
        {CrLf({"A", "B"}), {"D", "X"}, 0, CrLf({"A", "B"}), false},
        {CrLf({"A", "X", "X", "B"}), {"D", "X"}, 0, CrLf({"A", "B"}), true},
        {CrLf({"X", "X", "B"}), {"D", "X"}, 0, CrLf({"B"}), true},
        {CrLf({"X", "A", "B"}), {"D", "X"}, 0, CrLf({"A", "B"}), true},
        {CrLf({"A", "B", "X"}), {"D", "X"}, 0, CrLf({"A", "B"}), true},
        {CrLf({"x", "A", " X ", "B", "X x"}), {"D", "X"}, 0, CrLf({"A", "B", "X x"}), true},
        {Lf({"A", "X", "B"}), {"D", "x"}, 0, Lf({"A", "B"}), true},
        // Deleting every line leaves one empty line.
        {CrLf({"X"}), {"D", "X"}, 0, "\r\n", true},
        {CrLf({"X", "x", " X"}), {"D", "X"}, 0, "\r\n", true},
        {Lf({"X", "X"}), {"D", "X"}, 0, "\n", true},
        {"X", {"D", "X"}, 0, "\r\n", true},
        {"", {"D", ""}, 0, "\r\n", true},
        {"", {"D", "X"}, 0, "", false},
        {CrLf({"", "", "a"}), {"D", "~"}, 0, CrLf({"a"}), true},
        // A search text and lines far beyond 255 characters.
        {CrLf({std::string(300, 'x'), std::string(255, 'x'), "b"}),
         {"D", std::string(300, 'X')},
         0,
         CrLf({std::string(255, 'x'), "b"}),
         true},
    };
    for (const FunctionCase& c : cases)
        CheckEditCase(c);
}

TEST(DeleteLines, CompareModesAndPartialMatch)
{
    // The first letter of the mode rules blanks, the second case. For ab, "ic" keeps Ab but
    // deletes "a b", and "si" does the reverse. An unknown mode such as "zz" acts like the
    // default. Two blanks searched with DP match nothing unless blanks count, because ignoring
    // them leaves an empty text.
    const FunctionCase cases[] = {
        {CrLf({"Ab", "a b", "ab"}), {"D", "ab", "ic"}, 0, CrLf({"Ab"}), true},
        {CrLf({"Ab", "a b", "ab"}), {"D", "ab", "sc"}, 0, CrLf({"Ab", "a b"}), true},
        {CrLf({"Ab", "a b", "ab"}), {"D", "AB", "si"}, 0, CrLf({"a b"}), true},
        {CrLf({"Ab", "a b", "ab"}), {"D", "ab", "zz"}, 0, "\r\n", true},
        {CrLf({"abc", "def", "xbx"}), {"DP", "b"}, 0, CrLf({"def"}), true},
        {CrLf({"abc", "def", "xbx"}), {"dp", "B"}, 0, CrLf({"def"}), true},
        {CrLf({"abc", "def", "xbx"}), {"D", "b"}, 0, CrLf({"abc", "def", "xbx"}), false},
        {CrLf({"abc", "def", "xBx"}), {"DP", "B", "sc"}, 0, CrLf({"abc", "def"}), true},
        {CrLf({"a", "", "  ", "b"}), {"D", "~~"}, 0, CrLf({"a", "b"}), true},
        {CrLf({"a", "", "  ", "b"}), {"DP", "~~"}, 0, CrLf({"a", "", "  ", "b"}), false},
        {CrLf({"a", "", "  ", "b  c"}), {"DP", "~~", "si"}, 0, CrLf({"a", ""}), true},
    };
    for (const FunctionCase& c : cases)
        CheckEditCase(c);
}

TEST(DeleteLines, CountLimitsTheDeletedLines)
{
    // One text starts with a line that does not match, the other with one that does, which tells
    // the limits of 0 and below apart.
    const std::string axxb = CrLf({"A", "X", "X", "B"});
    const std::string xxb = CrLf({"X", "X", "B"});
    // The limit wraps at 16 bits: 65537 acts as 1, and 40000 becomes -25536, so the search ends at
    // the line A. A text that is no number, such as "*" or "1 ", sets no limit.
    const FunctionCase cases[] = {
        {axxb, {"D", "X", "", "1"}, 0, CrLf({"A", "X", "B"}), true},
        {xxb, {"D", "X", "", "1"}, 0, CrLf({"X", "B"}), true},
        {CrLf({"A", "X", "X", "B", "X"}), {"D", "X", "", "2"}, 0, CrLf({"A", "B", "X"}), true},
        {CrLf({"A", "X", "X", "B", "X"}), {"D", "X", "", "3"}, 0, CrLf({"A", "B"}), true},
        // A limit of 0 or below looks at the first line only.
        {axxb, {"D", "X", "", "0"}, 0, axxb, false},
        {axxb, {"D", "X", "", "-1"}, 0, axxb, false},
        {xxb, {"D", "X", "", "0"}, 0, CrLf({"X", "B"}), true},
        {xxb, {"D", "X", "", "-5"}, 0, CrLf({"X", "B"}), true},
        {axxb, {"D", "X", "", "65537"}, 0, CrLf({"A", "X", "B"}), true},
        {axxb, {"D", "X", "", "40000"}, 0, axxb, false},
        {axxb, {"D", "X", "", "*"}, 0, CrLf({"A", "B"}), true},
        {axxb, {"D", "X", "", "1~"}, 0, CrLf({"A", "B"}), true},
        {axxb, {"D", "X", "", "~$1"}, 0, CrLf({"A", "X", "B"}), true},
        // The limit reached by deleting the last lines of the file.
        {CrLf({"X", "X", "X"}), {"D", "X", "", "2"}, 0, CrLf({"X"}), true},
        {CrLf({"X", "X"}), {"D", "X", "", "2"}, 0, "\r\n", true},
        {CrLf({"X", "X"}), {"D", "X", "", "5"}, 0, "\r\n", true},
        {CrLf({"X"}), {"D", "X", "", "0"}, 0, "\r\n", true},
    };
    for (const FunctionCase& c : cases)
        CheckEditCase(c);
}
