#include <gtest/gtest.h>

#include "support/edit_case.h"

TEST(AddLine, AtTheEndOfTheFile)
{
    const std::string ab = CrLf({"a", "b"});
    const std::string abNew = CrLf({"a", "b", "new"});
    const FunctionCase cases[] = {
        {ab, {"A", "new"}, 0, abNew, true},
        {ab, {"A", "new", ""}, 0, abNew, true},
        {ab, {"A", "new", "BOF"}, 0, abNew, true},
        {ab, {"A", "new", "bof"}, 0, abNew, true},
        {ab, {"A", "new", "bOf"}, 0, abNew, true},
        {ab, {"A", "new", "b~o~f"}, 0, abNew, true},
        {ab, {"A", "new", "~BOF~"}, 0, abNew, true},
        {ab, {"A", "new", " B O F "}, 0, abNew, true},
        {ab, {"AP", "new", "BOF", "B"}, 0, abNew, true},
        // Appended even when the last line is the same already.
        {ab, {"A", "b"}, 0, CrLf({"a", "b", "b"}), true},
        // The line as given, blanks and case included.
        {ab, {"A", "~New~Line~"}, 0, CrLf({"a", "b", " New Line "}), true},
        {ab, {"A", ""}, 0, CrLf({"a", "b", ""}), true},
        {ab, {"A", std::string(300, 'n')}, 0, CrLf({"a", "b", std::string(300, 'n')}), true},
        // An empty file gets exactly the one line.
        {"", {"A", "new"}, 0, CrLf({"new"}), true},
        // The appended line ends like the lines of the file.
        {Lf({"a", "b"}), {"A", "new"}, 0, Lf({"a", "b", "new"}), true},
        {"a\nb", {"A", "new"}, 0, Lf({"a", "b", "new"}), true},
        {"a", {"A", "new"}, 0, CrLf({"a", "new"}), true},
        {"a\rb\r", {"A", "new"}, 0, CrLf({"a", "b", "new"}), true},
        {"a\r\n\x1A", {"A", "new"}, 0, CrLf({"a", "new"}), true},
        {"a\nb\x1A"
         "c\n",
         {"A", "new"},
         0,
         Lf({"a", "b", "new"}),
         true},
    };
    for (const FunctionCase& c : cases)
        CheckEditCase(c);
}

TEST(AddLine, AtTheTopUnlessTheFirstLineIsTheSame)
{
    const FunctionCase cases[] = {
        {CrLf({"a", "b"}), {"A", "new", "TOF"}, 0, CrLf({"new", "a", "b"}), true},
        {CrLf({"a", "b"}), {"A", "new", "tOf"}, 0, CrLf({"new", "a", "b"}), true},
        {CrLf({"a", "b"}), {"A", "new", "~t~o~f~"}, 0, CrLf({"new", "a", "b"}), true},
        // The same apart from case: no change.
        {CrLf({"NeW", "b"}), {"A", "new", "TOF"}, 0, CrLf({"NeW", "b"}), false},
        {CrLf({"new"}), {"A", "new", "TOF"}, 0, CrLf({"new"}), false},
        // Blanks count.
        {CrLf({"n ew", "b"}), {"A", "new", "TOF"}, 0, CrLf({"new", "n ew", "b"}), true},
        {CrLf({"new ", "b"}), {"A", "new", "TOF"}, 0, CrLf({"new", "new ", "b"}), true},
        // Only the first line is looked at.
        {CrLf({"a", "new"}), {"A", "new", "TOF"}, 0, CrLf({"new", "a", "new"}), true},
        // An empty file is one empty line, which the new line goes above.
        {"", {"A", "new", "TOF"}, 0, CrLf({"new", ""}), true},
        {"", {"A", "", "TOF"}, 0, "", false},
        {CrLf({"", "b"}), {"A", "new", "TOF"}, 0, CrLf({"new", "", "b"}), true},
        {CrLf({"", "b"}), {"A", "", "TOF"}, 0, CrLf({"", "b"}), false},
        {Lf({"a", "b"}), {"A", "new", "TOF"}, 0, Lf({"new", "a", "b"}), true},
    };
    for (const FunctionCase& c : cases)
        CheckEditCase(c);
}

TEST(AddLine, NextToTheFirstMatchingLine)
{
    const std::string axb = CrLf({"a", "x", "b"});
    const FunctionCase cases[] = {
        // No line matches: nothing changes, nothing is logged.
        {axb, {"A", "new", "y"}, 0, axb, false},
        {axb, {"AP", "new", "y", "B"}, 0, axb, false},
        // After the line by default, before it with "B" in either case.
        {axb, {"A", "new", "x"}, 0, CrLf({"a", "x", "new", "b"}), true},
        {axb, {"A", "new", "x", "A"}, 0, CrLf({"a", "x", "new", "b"}), true},
        {axb, {"A", "new", "x", "B"}, 0, CrLf({"a", "new", "x", "b"}), true},
        {axb, {"A", "new", "x", "b"}, 0, CrLf({"a", "new", "x", "b"}), true},
        {axb, {"A", "new", "x", "Bx"}, 0, CrLf({"a", "x", "new", "b"}), true},
        {axb, {"A", "new", "x", "before"}, 0, CrLf({"a", "x", "new", "b"}), true},
        {axb, {"A", "new", "x", "~B"}, 0, CrLf({"a", "x", "new", "b"}), true},
        {axb, {"A", "new", "x", ""}, 0, CrLf({"a", "x", "new", "b"}), true},
        // Only the first of two matching lines.
        {CrLf({"a", "x", "b", "x"}), {"A", "new", "x"}, 0, CrLf({"a", "x", "new", "b", "x"}), true},
        {CrLf({"a", "x", "b", "x"}), {"A", "new", "x", "B"}, 0, CrLf({"a", "new", "x", "b", "x"}), true},
        // The target is matched with case and blanks ignored; with P as a part.
        {CrLf({"a", "X Y", "b"}), {"A", "new", "x~y"}, 0, CrLf({"a", "X Y", "new", "b"}), true},
        {CrLf({"a", "X Y", "b"}), {"A", "new", "xy"}, 0, CrLf({"a", "X Y", "new", "b"}), true},
        {CrLf({"axb", "x"}), {"A", "new", "x"}, 0, CrLf({"axb", "x", "new"}), true},
        {CrLf({"axb", "x"}), {"AP", "new", "x"}, 0, CrLf({"axb", "new", "x"}), true},
        {CrLf({"axb", "x"}), {"ap", "new", "X"}, 0, CrLf({"axb", "new", "x"}), true},
        {CrLf({"a b c d"}), {"AP", "new", "b~C"}, 0, CrLf({"a b c d", "new"}), true},
        {CrLf({"axb"}), {"A", "new", "x"}, 0, CrLf({"axb"}), false},
        // The first and the last line.
        {CrLf({"x", "a"}), {"A", "new", "x", "B"}, 0, CrLf({"new", "x", "a"}), true},
        {CrLf({"a", "x"}), {"A", "new", "x"}, 0, CrLf({"a", "x", "new"}), true},
        {CrLf({"x"}), {"A", "new", "x", "B"}, 0, CrLf({"new", "x"}), true},
        {CrLf({"x"}), {"A", "new", "x"}, 0, CrLf({"x", "new"}), true},
        // The line on the far side already the same apart from case: no change.
        {CrLf({"x", "NEW", "b"}), {"A", "new", "x"}, 0, CrLf({"x", "NEW", "b"}), false},
        {CrLf({"a", "New", "x"}), {"A", "new", "x", "B"}, 0, CrLf({"a", "New", "x"}), false},
        // Blanks count in that test, and the matched line itself is not looked at.
        {CrLf({"x", "n ew"}), {"A", "new", "x"}, 0, CrLf({"x", "new", "n ew"}), true},
        {CrLf({"new", "b"}), {"A", "new", "new"}, 0, CrLf({"new", "new", "b"}), true},
        {CrLf({"new", "b"}), {"A", "new", "new", "B"}, 0, CrLf({"new", "new", "b"}), true},
        // An empty or blank-only target is the first empty or blank-only line.
        {CrLf({"a", "", "b"}), {"A", "new", "~"}, 0, CrLf({"a", "", "new", "b"}), true},
        {CrLf({"a", "  ", "b", ""}), {"A", "new", "~~~"}, 0, CrLf({"a", "  ", "new", "b", ""}), true},
        {CrLf({"a", "  ", "b", ""}), {"AP", "new", "~"}, 0, CrLf({"a", "  ", "new", "b", ""}), true},
        {CrLf({"a", "b"}), {"AP", "new", "~"}, 0, CrLf({"a", "b"}), false},
        {"", {"A", "new", "~"}, 0, CrLf({"", "new"}), true},
        // A target that only looks like a position word.
        {CrLf({"a", "BOFX", "b"}), {"A", "new", "bofx"}, 0, CrLf({"a", "BOFX", "new", "b"}), true},
        // The lines end like the lines of the file.
        {Lf({"a", "x", "b"}), {"A", "new", "x"}, 0, Lf({"a", "x", "new", "b"}), true},
        {CrLf({"a", std::string(300, 'x')}),
         {"A", "new", std::string(300, 'x'), "B"},
         0,
         CrLf({"a", "new", std::string(300, 'x')}),
         true},
    };
    for (const FunctionCase& c : cases)
        CheckEditCase(c);
}

// A script may run the same call again: it must not add the line twice, except
// where the added line itself matches the target before the line it was put in front of.
TEST(AddLine, RepeatedRuns)
{
    const RepeatCase cases[] = {
        {CrLf({"a", "b"}), {"A", "new"}, CrLf({"a", "b", "new"}), CrLf({"a", "b", "new", "new"}), true},
        {CrLf({"a", "b"}), {"A", "new", "b~o~f"}, CrLf({"a", "b", "new"}), CrLf({"a", "b", "new", "new"}), true},
        {CrLf({"a", "b"}), {"A", "new", "TOF"}, CrLf({"new", "a", "b"}), CrLf({"new", "a", "b"}), false},
        {CrLf({"a", "x", "b"}), {"A", "new", "x"}, CrLf({"a", "x", "new", "b"}), CrLf({"a", "x", "new", "b"}),
         false},
        {CrLf({"a", "x", "b"}), {"A", "new", "x", "B"}, CrLf({"a", "new", "x", "b"}), CrLf({"a", "new", "x", "b"}),
         false},
        {CrLf({"a", "x", "b"}), {"AP", "new", "x", "b"}, CrLf({"a", "new", "x", "b"}),
         CrLf({"a", "new", "x", "b"}), false},
        // The added line matches the target, after it: the second run finds it beside the first.
        {CrLf({"a", "x", "b"}), {"A", "x", "x"}, CrLf({"a", "x", "x", "b"}), CrLf({"a", "x", "x", "b"}), false},
        // The added line matches the target, before it: each run adds one more.
        {CrLf({"a", "x y", "b"}), {"A", "XY", "x~y", "B"}, CrLf({"a", "XY", "x y", "b"}),
         CrLf({"a", "XY", "XY", "x y", "b"}), true},
        {CrLf({"a", "x", "b"}), {"A", "x", "x", "B"}, CrLf({"a", "x", "x", "b"}), CrLf({"a", "x", "x", "x", "b"}),
         true},
    };
    for (const RepeatCase& c : cases)
        CheckRepeatCase(c);
}
