/*
 * These tables of cases pin down how one line is compared with one search text under the four
 * modes. A mode argument becomes a CompareMode, the search text is normalised for that mode, and
 * the line tests then get the raw line together with the normalised text. That order matters,
 * because only the search side is prepared beforehand, while the line tests take the mode to deal
 * with the line's own blanks and case. The cases share no state, so each can be read or changed
 * alone.
 */
#include <gtest/gtest.h>

#include "textfile/matching.h"

namespace {

// Gives a mode as text so that a failed check prints "SI" instead of a bare number. A value
// outside the four becomes "?", which equals none of the expected names and so fails the
// comparison.
const char* ModeName(CompareMode mode)
{
    switch (mode) {
    case CompareMode::II: return "II";
    case CompareMode::SI: return "SI";
    case CompareMode::SC: return "SC";
    case CompareMode::IC: return "IC";
    }
    return "?";
}

}  // namespace

// Case is ignored, but nothing else is forgiven: blanks around the name, a single letter, swapped
// letters or one character too many all give II. Since II is also the fallback, a case that
// expects II cannot tell a recognised name from a rejected one.
TEST(ResolveCompareMode, NamesOnlyTheFourModesInAnyCase)
{
    // The text with the NUL is built with its length of 3. From the bare literal it would end
    // before the NUL and become plain "SC", which resolves to SC and not to II.
    const std::pair<std::string, CompareMode> cases[] = {
        {"sc", CompareMode::SC}, {"Si", CompareMode::SI}, {"ic", CompareMode::IC}, {"iI", CompareMode::II},
        {"SC", CompareMode::SC}, {"", CompareMode::II},   {"xx", CompareMode::II}, {"SCX", CompareMode::II},
        {"S C", CompareMode::II}, {" SC", CompareMode::II}, {"SC ", CompareMode::II}, {"S", CompareMode::II},
        {"C", CompareMode::II},  {"CS", CompareMode::II}, {std::string("SC\0", 3), CompareMode::II},
        {"\tIC", CompareMode::II},
    };
    // EXPECT_STREQ compares the characters behind the two pointers, not the pointers themselves.
    for (const auto& [argument, mode] : cases)
        EXPECT_STREQ(ModeName(ResolveCompareMode(argument)), ModeName(mode)) << testing::PrintToString(argument);
}

TEST(NormaliseText, BlanksAndCaseByMode)
{
    struct Case {
        std::string Text;
        CompareMode Mode;
        std::string Normal;
    };
    // Only the blank itself is dropped and only ASCII letters are raised. The four bytes of "a\0
    // b" lose one blank under IC and keep the NUL, a TAB survives II, and of the three bytes
    // "\xe9\xc9z" just the last one changes.
    const Case cases[] = {
        {" Hello World ", CompareMode::II, "HELLOWORLD"},
        {" Hello World ", CompareMode::SI, " HELLO WORLD "},
        {" Hello World ", CompareMode::SC, " Hello World "},
        {" Hello World ", CompareMode::IC, "HelloWorld"},
        {"a\tb", CompareMode::II, "A\tB"},
        {"   ", CompareMode::II, ""},
        {"   ", CompareMode::SI, "   "},
        {"\xe9\xc9z", CompareMode::II, "\xe9\xc9Z"},
        {std::string("a\0 b", 4), CompareMode::IC, std::string("a\0b", 3)},
        {"", CompareMode::SC, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormaliseText(c.Text, c.Mode), c.Normal)
            << testing::PrintToString(c.Text) << " " << ModeName(c.Mode);
}

// The whole-line and the partial test of one line against one search text; the
// search text is normalised first, as every caller does.
TEST(LineTests, WholeLineAndPartialUnderEachMode)
{
    // Equals and Contains are stated separately because neither follows from the other: "ell" lies
    // inside "Hello" without equalling it, and an empty search text can equal a line that does not
    // contain it.
    struct Case {
        std::string Line;
        std::string Search;
        CompareMode Mode;
        bool Equals;
        bool Contains;
    };
    // 303 characters, well past 255. A search text of 299 "x" and "end" fits it only from the
    // second character on, so it is contained but not equal.
    const std::string longLine = std::string(300, 'x') + "end";
    // As an example, "LO WO" under II is normalised to "LOWO", and "Hello World" counts as
    // "HELLOWORLD", which holds it from the fourth character: contained, not equal. In "aab" the
    // match for "ab" begins at the second "a", so a search that gave up after the first failed
    // start would miss it.
    const Case cases[] = {
        // Blanks and case ignored.
        {"Hello World", "helloworld", CompareMode::II, true, true},
        {"Hello World", "LO WO", CompareMode::II, false, true},
        {"Hello World", "h e l l o w o r l d", CompareMode::II, true, true},
        {"Hello World", "helloworl", CompareMode::II, false, true},
        {"Hello World", "helloworldx", CompareMode::II, false, false},
        {"  ", "", CompareMode::II, true, false},
        // Both kept.
        {"Hello", "hello", CompareMode::SC, false, false},
        {"Hello", "ell", CompareMode::SC, false, true},
        {"Hello", "ELL", CompareMode::SC, false, false},
        {"Hello", "Hello", CompareMode::SC, true, true},
        {"Hello", "Hello ", CompareMode::SC, false, false},
        // Blanks ignored, case kept.
        {"a b", "ab", CompareMode::IC, true, true},
        {"A b", "ab", CompareMode::IC, false, false},
        {"A b c", "bc", CompareMode::IC, false, true},
        {"A b c", "Bc", CompareMode::IC, false, false},
        // Blanks kept, case ignored.
        {"a b", "ab", CompareMode::SI, false, false},
        {"A B", "a b", CompareMode::SI, true, true},
        {"xA Bx", "a b", CompareMode::SI, false, true},
        {"A  B", "a b", CompareMode::SI, false, false},
        // An empty search text equals empty lines (and blank-only ones where blanks
        // go) and occurs nowhere.
        {"", "", CompareMode::II, true, false},
        {"", "", CompareMode::SI, true, false},
        {"", "", CompareMode::SC, true, false},
        {"", "", CompareMode::IC, true, false},
        {"   ", "", CompareMode::IC, true, false},
        {"   ", "", CompareMode::SI, false, false},
        {"   ", "", CompareMode::SC, false, false},
        {"abc", "", CompareMode::SC, false, false},
        // A search text of blanks only: empty where blanks go, else blanks in a row.
        {"", "  ", CompareMode::II, true, false},
        {"   ", "  ", CompareMode::II, true, false},
        {"a  b", "  ", CompareMode::II, false, false},
        {"a  b", "  ", CompareMode::IC, false, false},
        {"a  b", "  ", CompareMode::SI, false, true},
        {"a  b", "  ", CompareMode::SC, false, true},
        {"a b", "  ", CompareMode::SC, false, false},
        {"  ", "  ", CompareMode::SC, true, true},
        {"", "  ", CompareMode::SI, false, false},
        // A TAB is no blank.
        {"a\tb", "ab", CompareMode::II, false, false},
        {"a\tb", "a\tb", CompareMode::II, true, true},
        {"a\t", "A", CompareMode::II, false, true},
        // Bytes from 0x80 up have no case.
        {"\xe9t\xe9", "\xc9T\xc9", CompareMode::II, false, false},
        {"\xe9t\xe9", "\xe9T\xe9", CompareMode::II, true, true},
        {"\xe9t\xe9", "\xc9", CompareMode::SI, false, false},
        // A NUL is a character like any other.
        {std::string("a\0b", 3), "ab", CompareMode::II, false, false},
        {std::string("a\0b", 3), std::string("A\0B", 3), CompareMode::II, true, true},
        // The search text longer than the line; a first character seen more than once.
        {"ab", "abc", CompareMode::II, false, false},
        {"aab", "ab", CompareMode::SC, false, true},
        {"a a b", "ab", CompareMode::II, false, true},
        {"xA a B", "AB", CompareMode::II, false, true},
        // Nothing is cut at 255 characters.
        {longLine, std::string(300, 'X') + "END", CompareMode::II, true, true},
        {longLine, std::string(299, 'x') + "end", CompareMode::SC, false, true},
        {longLine, "xend", CompareMode::SC, false, true},
        {std::string(255, 'x'), std::string(255, 'x') + "y", CompareMode::SC, false, false},
    };
    for (const Case& c : cases) {
        std::string normal = NormaliseText(c.Search, c.Mode);
        // Built once for both checks. PrintToString writes NULs, TABs and high bytes as escapes,
        // so that cases differing only in those can be told apart.
        std::string shown = testing::PrintToString(c.Line) + " / " + testing::PrintToString(c.Search) + " " +
                            ModeName(c.Mode);
        // EXPECT, not ASSERT, so that a wrong answer here still lets the partial test and the
        // later cases run.
        EXPECT_EQ(LineEquals(c.Line, normal, c.Mode), c.Equals) << "equals " << shown;
        EXPECT_EQ(LineContains(c.Line, normal, c.Mode), c.Contains) << "contains " << shown;
    }
}
