// How lines are read from the file and written back, seen through runs that
// rewrite the whole file: function R changing one line.
#include <gtest/gtest.h>

#include "support/edit_case.h"

TEST(LineFormat, LineEndsAreReadAndWrittenBack)
{
    const FunctionCase cases[] = {
        // An empty file is one empty line; rewritten, it is one line end.
        {"", {"R", ""}, 0, "\r\n", true},
        {"", {"R", "", "new"}, 0, "new\r\n", true},
        // Two empty lines stay two lines.
        {"\r\n\r\n", {"R", "", "x", "", "1"}, 0, "x\r\n\r\n", true},
        {"\r\n\r\nabc\r\n", {"R", "abc", "x"}, 0, "\r\n\r\nx\r\n", true},
        // The last line needs no line end; it gets one.
        {"abc", {"R", "abc", "x"}, 0, "x\r\n", true},
        {"a\r\nb", {"R", "a", "x"}, 0, "x\r\nb\r\n", true},
        // A CR alone ends a line; the file is written with CR LF.
        {"abc\rdef\r\n", {"R", "def", "x"}, 0, "abc\r\nx\r\n", true},
        {"abc\r", {"R", "abc", "x"}, 0, "x\r\n", true},
        {"a\rb\rc", {"R", "b", "x"}, 0, "a\r\nx\r\nc\r\n", true},
        // A LF alone ends a line; a file whose first line ends with LF is written with LF.
        {"a\nb\n", {"R", "b", "x"}, 0, "a\nx\n", true},
        {"a\nb", {"R", "a", "x"}, 0, "x\nb\n", true},
        {"a\nb\r\nc\rd", {"R", "c", "x"}, 0, "a\nb\nx\nd\n", true},
        {"a\r\nb\nc\n", {"R", "c", "x"}, 0, "a\r\nb\r\nx\r\n", true},
        {"a\rb\nc\n", {"R", "c", "x"}, 0, "a\r\nb\r\nx\r\n", true},
        // A LF after a CR belongs to it; a CR after a LF ends a line of its own.
        {"abc\r\r\n", {"R", "abc", "x"}, 0, "x\r\n\r\n", true},
        {"a\n\rb\n", {"R", "b", "x"}, 0, "a\n\nx\n", true},
        {"a\n\n", {"R", "", "x"}, 0, "a\nx\n", true},
        // SUB ends the text: what follows it is gone.
        {"abc\r\n\x1A"
         "def\r\n",
         {"R", "abc", "x"},
         0,
         "x\r\n",
         true},
        {"ab\x1A"
         "cd\r\nef\r\n",
         {"R", "ab", "x"},
         0,
         "x\r\n",
         true},
        {"a\r\nb\r\n\x1A", {"R", "b", "x"}, 0, "a\r\nx\r\n", true},
        {"\x1A"
         "abc\r\n",
         {"R", "", "x"},
         0,
         "x\r\n",
         true},
        {"\x1A"
         "abc\r\n",
         {"R", "abc", "x"},
         0,
         "\x1A"
         "abc\r\n",
         false},
        // The line end of the file is the first one before the SUB.
        {"a\x1A\nb\n", {"R", "a", "x"}, 0, "x\r\n", true},
        {"a\nb\x1A\r\n", {"R", "a", "x"}, 0, "x\nb\n", true},
        // NUL, TAB and bytes from 0x80 up are characters of the line.
        {std::string("a\0b\tc\r\nx\r\n", 10), {"R", "x", "y"}, 0, std::string("a\0b\tc\r\ny\r\n", 10), true},
        {"\xff\xe9\r\nx\r\n", {"R", "x", "\x80"}, 0, "\xff\xe9\r\n\x80\r\n", true},
    };
    for (const FunctionCase& c : cases)
        CheckEditCase(c);
}

TEST(LineFormat, LongLinesAreKeptWhole)
{
    const std::string line255(255, 'a');
    const std::string line256(256, 'b');
    const std::string line300 = std::string(299, 'c') + "d";
    const FunctionCase cases[] = {
        // Lines that the edit does not touch.
        {CrLf({line300, "x"}), {"R", "x", "y"}, 0, CrLf({line300, "y"}), true},
        {Lf({line255, line256, "x"}), {"R", "x", "y"}, 0, Lf({line255, line256, "y"}), true},
        // A long line found by its whole text, and a long new line.
        {CrLf({"a", line300}), {"R", line300, "y"}, 0, CrLf({"a", "y"}), true},
        {CrLf({"a", line300}), {"R", std::string(255, 'c'), "y"}, 0, CrLf({"a", line300}), false},
        {CrLf({"a", line300}), {"RP", "cd", "y"}, 0, CrLf({"a", "y"}), true},
        {CrLf({"a", "x"}), {"R", "x", line300}, 0, CrLf({"a", line300}), true},
    };
    for (const FunctionCase& c : cases)
        CheckEditCase(c);
}

// Files much larger than a read or write buffer, with a line end split between
// two reads and lines longer than any buffer.
TEST(LineFormat, LargeFilesAndLinesSurviveTheRewrite)
{
    const std::size_t mib = 1 << 20;
    const std::string huge(3 * mib + 17, 'h');
    std::string manyLines;
    for (int i = 0; i < 200000; ++i)
        manyLines += "line " + std::to_string(i) + "\r\n";
    const FunctionCase cases[] = {
        {CrLf({std::string(mib - 1, 'a'), "x"}), {"R", "x", "y"}, 0, CrLf({std::string(mib - 1, 'a'), "y"}), true},
        {CrLf({std::string(mib - 2, 'a'), "x"}), {"R", "x", "y"}, 0, CrLf({std::string(mib - 2, 'a'), "y"}), true},
        {CrLf({std::string(mib, 'a'), "x"}), {"R", "x", "y"}, 0, CrLf({std::string(mib, 'a'), "y"}), true},
        {Lf({huge, "x", huge}), {"R", "x", "y"}, 0, Lf({huge, "y", huge}), true},
        {manyLines + "x\r\n", {"R", "x", "y"}, 0, manyLines + "y\r\n", true},
    };
    for (const FunctionCase& c : cases)
        CheckEditCase(c);
}
