// The loader and writer of the line list, on raw bytes: the runs of the program
// only ever load a copy that was already written line by line, so the loader's
// own reading of line ends shows only here.
#include <gtest/gtest.h>

#include <unistd.h>

#include "run/runstate.h"
#include "support/e2e.h"
#include "textfile/linelist.h"
#include "textfile/textfile.h"

namespace {

// The lines from Head along Next; every link checked against its mirror.
std::vector<std::string> ListedLines()
{
    std::vector<std::string> lines;
    EXPECT_EQ(LineNodes[Head].Prev, NoLine);
    for (std::uint32_t line = Head; line != NoLine; line = LineNodes[line].Next) {
        std::uint32_t next = LineNodes[line].Next;
        if (next != NoLine) {
            EXPECT_EQ(LineNodes[next].Prev, line);
        }
        lines.emplace_back(LineText(line));
        if (lines.size() > LineNodes.size())
            break;  // a loop in the links
    }
    return lines;
}

}  // namespace

TEST(LineList, LoadsLinesAndWritesThemBackWithTheFilesLineEnd)
{
    struct Case {
        std::string Bytes;
        std::vector<std::string> Lines;
        std::string Saved;
    };
    const std::string line300(300, 'w');
    const Case cases[] = {
        {"", {""}, "\r\n"},
        {"\r\n\r\n", {"", ""}, "\r\n\r\n"},
        {"\r\n\r\nabc", {"", "", "abc"}, "\r\n\r\nabc\r\n"},
        {"abc", {"abc"}, "abc\r\n"},
        {"abc\rdef\r\n", {"abc", "def"}, "abc\r\ndef\r\n"},
        {"abc\r", {"abc"}, "abc\r\n"},
        {"\r", {""}, "\r\n"},
        {"a\nb\n", {"a", "b"}, "a\nb\n"},
        {"\n", {""}, "\n"},
        {"a\nb\r\nc\rd", {"a", "b", "c", "d"}, "a\nb\nc\nd\n"},
        {"abc\r\r\n", {"abc", ""}, "abc\r\n\r\n"},
        {"a\n\rb", {"a", "", "b"}, "a\n\nb\n"},
        {"a\r\n\nb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
        {"abc\r\n\x1A" "def\r\n", {"abc"}, "abc\r\n"},
        {"ab\x1A" "c\nd", {"ab"}, "ab\r\n"},
        {"a\r\x1A\n", {"a"}, "a\r\n"},
        {"\x1A" "abc\r\n", {""}, "\r\n"},
        {std::string("a\0b\tc\r\n\0", 8), {std::string("a\0b\tc", 5), std::string("\0", 1)},
         std::string("a\0b\tc\r\n\0\r\n", 10)},
        {line300 + "\r\nnext\r\n", {line300, "next"}, line300 + "\r\nnext\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Bytes));
        ScratchDir dir;
        ::WriteBytes(dir / "IN", c.Bytes);
        ::WriteBytes(dir / "OUT", "old");
        InitLines();
        ASSERT_TRUE(OpenForRead(WorkFile, (dir / "IN").string()));
        LoadLines();
        EXPECT_EQ(WorkFile.State, FileState::Closed);
        EXPECT_EQ(ListedLines(), c.Lines);

        TargetPath = (dir / "OUT").string();
        FileName = TargetPath;
        ASSERT_EQ(OsPathInfo(TargetPath, TargetInfo), 0);
        FileUnchanged = true;
        SaveLines();
        EXPECT_FALSE(FileUnchanged);
        EXPECT_EQ(DirContents(dir.Path),
                  (std::map<std::string, std::string>{{"IN", c.Bytes}, {"OUT", c.Saved}}));
    }
}

// Lines made by edits: new texts, a new first line, an emptied only line.
TEST(LineList, WritesTextsThatEditsSet)
{
    ScratchDir dir;
    ::WriteBytes(dir / "IN", "a\nb\n");
    ::WriteBytes(dir / "OUT", "");
    InitLines();
    ASSERT_TRUE(OpenForRead(WorkFile, (dir / "IN").string()));
    LoadLines();
    std::uint32_t top = NewLine(KeepText(std::string(400, 't')));
    LineNodes[top].Next = Head;
    LineNodes[Head].Prev = top;
    Head = top;
    SetLineText(LineNodes[top].Next, {});
    EXPECT_EQ(ListedLines(), (std::vector<std::string>{std::string(400, 't'), "", "b"}));
    TargetPath = (dir / "OUT").string();
    FileName = TargetPath;
    ASSERT_EQ(OsPathInfo(TargetPath, TargetInfo), 0);
    SaveLines();
    EXPECT_EQ(::ReadBytes(dir / "OUT"), std::string(400, 't') + "\n\nb\n");
}
