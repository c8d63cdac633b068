#include <gtest/gtest.h>

#include "support/edit_case.h"

TEST(ChangeText, ReplacesTheFirstOccurrenceInEveryQualifyingLine)
{
    const std::string long250(250, 'l');
    const FunctionCase cases[] = {
        // Case ignored in the search, kept in the line and in the new text.
        {CrLf({"Hello World"}), {"C", "world", "Earth"}, 0, CrLf({"Hello Earth"}), true},
        {CrLf({"xHELLOy"}), {"C", "hello", "bye"}, 0, CrLf({"xbyey"}), true},
        {CrLf({"abc"}), {"C", "abc", "ABC"}, 0, CrLf({"ABC"}), true},
        // With C as modifier, case counts.
        {CrLf({"Hello World"}), {"CC", "world", "Earth"}, 0, CrLf({"Hello World"}), false},
        {CrLf({"Hello World"}), {"cc", "world", "Earth"}, 0, CrLf({"Hello World"}), false},
        {CrLf({"Hello world"}), {"CC", "world", "Earth"}, 0, CrLf({"Hello Earth"}), true},
        {CrLf({"Hello World"}), {"CX", "world", "Earth"}, 0, CrLf({"Hello Earth"}), true},
        // The same text again is still a change.
        {CrLf({"a x b"}), {"CC", "x", "x"}, 0, CrLf({"a x b"}), true},
        // Only the leftmost occurrence, in every line that holds one.
        {CrLf({"ab ab ab"}), {"C", "ab", "X"}, 0, CrLf({"X ab ab"}), true},
        {CrLf({"ab", "cab", "d"}), {"C", "AB", "X"}, 0, CrLf({"X", "cX", "d"}), true},
        {CrLf({"aaa"}), {"C", "aa", "b"}, 0, CrLf({"ba"}), true},
        // An empty new text removes the occurrence; an emptied line stays.
        {CrLf({"foo bar"}), {"C", "~bar", ""}, 0, CrLf({"foo"}), true},
        {CrLf({"bar", "x"}), {"C", "bar", ""}, 0, CrLf({"", "x"}), true},
        {CrLf({"bar", "x"}), {"C", "bar"}, 0, CrLf({"", "x"}), true},
        // The new text is not searched again.
        {CrLf({"ab", "xab"}), {"C", "ab", "aab"}, 0, CrLf({"aab", "xaab"}), true},
        // Blanks count.
        {CrLf({"a b", "ab"}), {"C", "a~b", "X"}, 0, CrLf({"X", "ab"}), true},
        {CrLf({"a b"}), {"C", "ab", "X"}, 0, CrLf({"a b"}), false},
        // No line holds it, or an empty old text: no change.
        {CrLf({"a", "b"}), {"C", "x", "y"}, 0, CrLf({"a", "b"}), false},
        {CrLf({"a", "b"}), {"C", "", "y"}, 0, CrLf({"a", "b"}), false},
        {CrLf({"a", "b"}), {"C", "", "y", "a", "b"}, 0, CrLf({"a", "b"}), false},
        {"", {"C", "", "y"}, 0, "", false},
        // Bytes from 0x80 up have no case.
        {CrLf({"\xc9t\xc9"}), {"C", "\xe9", "e"}, 0, CrLf({"\xc9t\xc9"}), false},
        {CrLf({"\xe9t\xe9"}), {"C", "\xe9T", "e"}, 0, CrLf({"e\xe9"}), true},
        {Lf({"a x", "b"}), {"C", "x", "y"}, 0, Lf({"a y", "b"}), true},
        // Nothing is cut at 255 characters.
        {CrLf({long250 + "OLDtail"}),
         {"C", "old", std::string(100, 'n')},
         0,
         CrLf({long250 + std::string(100, 'n') + "tail"}),
         true},
        {CrLf({"x" + std::string(300, 'o')}), {"C", "x", "y"}, 0, CrLf({"y" + std::string(300, 'o')}), true},
        {CrLf({std::string(300, 'o') + "x"}), {"C", "X", "y"}, 0, CrLf({std::string(300, 'o') + "y"}), true},
        {CrLf({"a" + std::string(300, 'o') + "b", std::string(255, 'o')}),
         {"C", std::string(300, 'O'), "-"},
         0,
         CrLf({"a-b", std::string(255, 'o')}),
         true},
    };
    for (const FunctionCase& c : cases)
        CheckEditCase(c);
}

TEST(ChangeText, CompanionTextsMustBeInTheLineToo)
{
    const std::string lines = CrLf({"key=1", "other=1", "key=1 mode=on"});
    const FunctionCase cases[] = {
        // Absent: every line that holds the old text.
        {lines, {"C", "1", "2"}, 0, CrLf({"key=2", "other=2", "key=2 mode=on"}), true},
        {lines, {"C", "1", "2", "", ""}, 0, CrLf({"key=2", "other=2", "key=2 mode=on"}), true},
        // Present: only lines that hold them as well, anywhere, in any case.
        {lines, {"C", "1", "2", "key"}, 0, CrLf({"key=2", "other=1", "key=2 mode=on"}), true},
        {lines, {"C", "1", "2", "KEY"}, 0, CrLf({"key=2", "other=1", "key=2 mode=on"}), true},
        {lines, {"C", "1", "2", "key", "mode"}, 0, CrLf({"key=1", "other=1", "key=2 mode=on"}), true},
        {lines, {"C", "1", "2", "", "mode"}, 0, CrLf({"key=1", "other=1", "key=2 mode=on"}), true},
        {lines, {"C", "1", "2", "key", "off"}, 0, lines, false},
        {lines, {"C", "1", "2", "nothing"}, 0, lines, false},
        {lines, {"CC", "1", "2", "KEY"}, 0, lines, false},
        {lines, {"CC", "1", "2", "key", "on"}, 0, CrLf({"key=1", "other=1", "key=2 mode=on"}), true},
        // Found only inside the occurrence, or across its edge.
        {CrLf({"abcdef"}), {"C", "bcd", "X", "c"}, 0, CrLf({"aXef"}), true},
        {CrLf({"abcdef"}), {"C", "bcd", "X", "bcd", "dE"}, 0, CrLf({"aXef"}), true},
        {CrLf({"abcdef"}), {"C", "bcd", "X", "~"}, 0, CrLf({"abcdef"}), false},
        // Found only in what the change takes away is enough; the new text is not searched.
        {CrLf({"a=1"}), {"C", "1", "key"}, 0, CrLf({"a=key"}), true},
        {CrLf({"a=1"}), {"C", "1", "key", "key"}, 0, CrLf({"a=1"}), false},
    };
    for (const FunctionCase& c : cases)
        CheckEditCase(c);
}
