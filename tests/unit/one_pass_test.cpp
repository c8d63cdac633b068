// The edits of a list in one pass must give, byte for byte, what the same edits give
// one after the other, each on the new contents of the one before; a text that one
// pass cannot take (no lines, or a line longer than a piece) is left to them, with
// nothing written.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ops/ops.h"
#include "run/runstate.h"
#include "run/saferewrite.h"
#include "run/text.h"
#include "support/e2e.h"
#include "support/line_model.h"
#include "textfile/linewalk.h"
#include "textfile/textfile.h"

namespace {

using Edits = std::vector<Call>;

// The edits one after the other, in this process: the final bytes, or nothing when
// no edit changed anything.
std::optional<std::string> OneByOne(const ScratchDir& dir, const std::string& bytes, const Edits& edits)
{
    std::string current = bytes;
    bool changed = false;
    for (const Call& call : edits) {
        WriteBytes(dir / "SRC", current);
        std::filesystem::remove(dir / "DATA.TXT");
        int count = 0;
        EXPECT_TRUE(RunWalked((dir / "SRC").string(), (dir / "DATA.TXT").string(), call, count));
        if (WalkChanged) {
            current = ReadBytes(dir / "DATA.TXT");
            changed = true;
        }
    }
    std::filesystem::remove(dir / "DATA.TXT");
    return changed ? std::optional<std::string>(current) : std::nullopt;
}

ListEdit EditOf(const Call& call)
{
    ListEdit edit;
    std::string code = UpperText(call.Params[0]);
    edit.Code = code[0];
    edit.Modified = code.size() > 1 && code[1] == (edit.Code == 'C' ? 'C' : 'P');
    for (std::size_t i = 0; i < 4; ++i)
        edit.Args[i] = i + 1 < call.Params.size() ? call.Params[i + 1] : "";
    return edit;
}

// The edits in one pass, as a list run makes it. joined tells whether the pass took
// the text; the result is that of the pass, or nothing when it changed nothing.
std::optional<std::string> InOnePass(const ScratchDir& dir, const std::string& bytes, const Edits& edits, bool& joined)
{
    WriteBytes(dir / "SRC", bytes);
    std::filesystem::remove(dir / "DATA.TXT");
    TakeTarget((dir / "DATA.TXT").string());
    std::vector<ListEdit> list;
    for (const Call& call : edits)
        list.push_back(EditOf(call));
    OsHandle handle = NoOsHandle;
    EXPECT_EQ(OsOpenReadNoFollow((dir / "SRC").string(), handle), 0);
    EXPECT_TRUE(OpenForReadFrom(WorkFile, handle, (dir / "SRC").string()));
    joined = EditInOnePass(list.data(), list.size());
    EXPECT_EQ(WorkFile.State, FileState::Closed);
    EXPECT_EQ(OsClose(handle), 0);
    OsHandle out = NoOsHandle;
    bool changed = TakeNewContents(out);
    if (!joined) {
        EXPECT_FALSE(changed);
        // Nothing beside the source: the new file that the pass began is gone.
        EXPECT_EQ(DirContents(dir.Path).size(), 1u);
        return std::nullopt;
    }
    if (!changed)
        return std::nullopt;
    SealNewFile(out);
    PutNewInPlace();
    std::string result = ReadBytes(dir / "DATA.TXT");
    std::filesystem::remove(dir / "DATA.TXT");
    return result;
}

std::string Shown(const std::string& bytes, const Edits& edits)
{
    std::string text;
    for (char c : bytes)
        text += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    text += " |";
    for (const Call& call : edits) {
        text += " ";
        for (const std::string& param : call.Params)
            text += "[" + param + "]";
    }
    return text;
}

void ExpectSameAsOneByOne(const ScratchDir& dir, const std::string& bytes, const Edits& edits)
{
    bool joined = false;
    std::optional<std::string> got = InOnePass(dir, bytes, edits, joined);
    std::optional<std::string> expected = OneByOne(dir, bytes, edits);
    ASSERT_TRUE(joined) << Shown(bytes, edits);
    ASSERT_EQ(got.has_value(), expected.has_value()) << Shown(bytes, edits);
    if (expected) {
        ASSERT_EQ(*got, *expected) << Shown(bytes, edits);
    }
}

std::string Text(std::initializer_list<const char*> lines, const char* end)
{
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + end;
    return text;
}

// Texts of every kind of line end, where the lines that edits add or change take
// the file's line end and the others are written with it too.
std::vector<std::string> Texts()
{
    return {
        Text({"alpha", "beta", "gamma", "beta"}, "\r\n"),
        Text({"alpha", "beta", "gamma", "beta"}, "\n"),
        "alpha\r\nbeta\ngamma\rbeta\r\n",  // line ends that are not the file's own
        "alpha\nbeta\r\ngamma",  // a last line without its end
        "alpha\r\nbeta\r\n\x1A"
        "gamma\r\n",  // an end-of-file mark, with text after it
        "\r\n",  // one empty line
        Text({"", "beta", "", "b e t a", "BETA", "alphabeta"}, "\r\n"),
    };
}

}  // namespace

TEST(OnePass, GivesWhatTheEditsGiveOneAfterTheOther)
{
    // Each list has edits that act on what the ones before them wrote: lines they
    // replaced, changed or added, lines they took away, and the first and last line.
    const std::vector<Edits> lists = {
        {{{"R", "beta", "BETA"}}, {{"C", "BETA", "b e t a"}}, {{"A", "after", "b e t a"}}, {{"D", "alpha"}}},
        {{{"A", "top", "TOF"}}, {{"A", "end"}}, {{"A", "before", "gamma", "B"}}, {{"DP", "ph"}}, {{"RP", "amm", "G"}}},
        {{{"D", "alpha"}}, {{"A", "alpha", "TOF"}}, {{"A", "alpha", "TOF"}}},
        {{{"R", "beta", "z"}}, {{"R", "z", "beta"}}},
        {{{"R", "beta", "beta"}}},
        {{{"A", "x"}}, {{"D", "x"}}},
        {{{"DP", ""}}, {{"D", "alpha"}}, {{"D", "beta"}}, {{"D", "gamma"}}, {{"R", "", "filled"}}},
        {{{"D", "alpha"}}, {{"D", "beta"}}, {{"D", "gamma"}}, {{"A", "after", ""}}, {{"A", "last"}}},
        {{{"A", "new", "beta"}}, {{"A", "new", "beta"}}, {{"A", "new", "new", "B"}}, {{"A", "NEW", "alpha", "B"}}},
        {{{"A", "beta", "alpha"}}, {{"A", "gamma", "beta", "B"}}, {{"A", "x", "beta"}}, {{"A", "x", "gamma"}}},
        {{{"A", "one", "gamma"}}, {{"A", "two", "one"}}, {{"A", "three", "two", "B"}}, {{"A", "four", "three"}}},
        {{{"R", "beta", "n", "II", "1"}}, {{"R", "beta", "m", "II", "0"}}, {{"R", "alpha", "first", "II", "0"}}},
        {{{"D", "beta", "II", "-1"}}, {{"D", "beta", "II", "$1"}}, {{"RP", "a", "many", "II", "2"}}},
        {{{"R", "b e t a", "s", "SC"}},
         {{"R", "BETA", "t", "IC"}},
         {{"R", "beta", "u", "SI"}},
         {{"D", "ALPHABETA", "SC"}}},
        {{{"CC", "eta", "ETA"}}, {{"C", "ETA", "eta", "b"}}, {{"C", "a", "A", "al", "ph"}}, {{"CC", "", "x"}}},
        {{{"C", "a", "aa"}}, {{"C", "a", "aa"}}, {{"C", "aaa", "b"}}, {{"DP", "b"}}},
        {{{"A", "blank", " "}}, {{"A", "BLANK", " ", "B"}}, {{"RP", "an", "q"}}},
        {{{"R", "gamma", "top"}}, {{"A", "top", "TOF"}}, {{"R", "none", "x"}}},
        {{{"R", "none", "x"}}, {{"D", "none"}}, {{"C", "none", "x"}}, {{"A", "alpha", "TOF"}}},
        // The line before the target is the one before a line that an edit took away.
        {{{"D", "beta"}}, {{"A", "alpha", "gamma", "B"}}},
        {{{"D", "beta"}}, {{"A", "x", "gamma", "B"}}, {{"D", "x"}}, {{"A", "alpha", "gamma", "B"}}},
    };
    ScratchDir dir;
    for (const std::string& text : Texts())
        for (const Edits& edits : lists)
            ExpectSameAsOneByOne(dir, text, edits);
}

TEST(OnePass, GivesWhatTheEditsGiveOverManyPieces)
{
    // Pieces of 32 bytes: the edits meet their lines in windows that move on, and A
    // before a line finds the line before it in the window before. Lists are drawn
    // from a pool of every function, at random but the same on every run.
    SmallPieces small(32);
    const std::vector<Call> pool = {
        {{"R", "b", "n"}},
        {{"RP", "a", "ab"}},
        {{"R", "a b", "x", "IC"}},
        {{"R", "AB", "b", "SC"}},
        {{"R", "b", "c", "II", "2"}},
        {{"R", "ab", "z", "II", "0"}},
        {{"D", "x"}},
        {{"DP", "b", "SI"}},
        {{"D", "a", "II", "1"}},
        {{"C", "a", "xa"}},
        {{"CC", "b", "B"}},
        {{"C", "b", "", "a"}},
        {{"A", "b", "TOF"}},
        {{"A", "n"}},
        {{"A", "x", "ab"}},
        {{"A", "b", "x", "B"}},
        {{"AP", "a", "b"}},
        {{"A", "ab", "n", "B"}},
        {{"A", "a b", "b", "B"}},
        {{"AP", "n", "a b"}},
        {{"RP", "b", "ab", "SC", "1"}},
        {{"D", "n"}},
    };
    const std::vector<std::string> lines = {"a", "b", "ab", "a b", "", "x", "AB", "n"};
    std::uint32_t state = 2024;
    auto next = [&state](std::uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % below;
    };
    ScratchDir dir;
    for (int round = 0; round < 2000; ++round) {
        std::string end = next(3) == 0 ? "\n" : "\r\n";
        std::string text;
        std::uint32_t count = 1 + next(40);
        for (std::uint32_t i = 0; i < count; ++i)
            text += lines[next(static_cast<std::uint32_t>(lines.size()))] + (next(20) == 0 ? "\r" : end);
        Edits edits;
        std::uint32_t size = 2 + next(5);
        for (std::uint32_t i = 0; i < size; ++i)
            edits.push_back(pool[next(static_cast<std::uint32_t>(pool.size()))]);
        ExpectSameAsOneByOne(dir, text, edits);
        if (HasFatalFailure())
            return;
    }
}

TEST(OnePass, LeavesTextsItCannotTakeToTheEditsOneByOne)
{
    // No lines at all, and a line longer than a piece (at the start, in the middle,
    // at the end): the pass writes nothing and says so, whatever it had begun.
    SmallPieces small(32);
    const std::string longLine(100, 'b');
    const std::string texts[] = {"", "\x1A", longLine + "\r\na\r\n", "a\r\nb\r\n" + longLine + "\r\nc\r\n",
                                 "a\r\nb\r\n" + longLine};
    const Edits edits = {{{"R", "a", "x"}}, {{"DP", "b"}}, {{"A", "top", "TOF"}}};
    ScratchDir dir;
    for (const std::string& text : texts) {
        bool joined = true;
        EXPECT_EQ(InOnePass(dir, text, edits, joined), std::nullopt) << Shown(text, edits);
        EXPECT_FALSE(joined) << Shown(text, edits);
    }
}
