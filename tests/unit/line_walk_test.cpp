// The one-pass walk of the changing functions and of F, which reads the text in
// pieces and looks only at the lines that hold what a match needs, must give what
// a plain treatment of one line after the other gives: each function is run here
// on byte fixtures and compared with a simple model of its result over the lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ops/ops.h"
#include "run/runstate.h"
#include "run/text.h"
#include "support/e2e.h"
#include "support/line_model.h"
#include "textfile/matching.h"
#include "textfile/textfile.h"

namespace {

constexpr std::size_t Piece = 1 << 20;

// Runs the function in this process on the bytes, read from SRC, with DATA.TXT as
// the target: the new file is DATA.TXT, and it is missing when nothing changed.
std::optional<std::string> Run(const ScratchDir& dir, const std::string& bytes, const Call& call, int& count)
{
    WriteBytes(dir / "SRC", bytes);
    std::filesystem::remove(dir / "DATA.TXT");
    EXPECT_TRUE(RunWalked((dir / "SRC").string(), (dir / "DATA.TXT").string(), call, count));
    if (!std::filesystem::exists(dir / "DATA.TXT")) {
        EXPECT_FALSE(WalkChanged);
        return std::nullopt;
    }
    EXPECT_TRUE(WalkChanged);
    return ReadBytes(dir / "DATA.TXT");
}

void CheckAgainstModel(const ScratchDir& dir, const std::string& name, const std::string& bytes,
                       const std::vector<Call>& calls)
{
    for (const Call& call : calls) {
        int expectedCount = 0;
        int count = 0;
        std::optional<std::string> expected = Model(bytes, call, expectedCount);
        std::optional<std::string> got = Run(dir, bytes, call, count);
        std::string shown = name + ":";
        for (const std::string& param : call.Params)
            shown += " [" + param + "]";
        ASSERT_EQ(got.has_value(), expected.has_value()) << shown << (expected ? " must change" : " must not change");
        if (expected) {
            ASSERT_TRUE(*got == *expected) << shown << ": " << got->size() << " bytes, expected " << expected->size();
        }
        ASSERT_EQ(count, expectedCount) << shown;
    }
}

// A small generator of its own, so that the cases are the same on every run.
struct Numbers {
    std::uint32_t State = 2024;
    std::uint32_t Next(std::uint32_t below)
    {
        State = State * 1103515245u + 12345u;
        return (State >> 16) % below;
    }
};

const std::vector<Call> SmallCalls = {
    {{"R", "ab", "new"}},
    {{"R", "a b", "new", "IC"}},
    {{"RP", "bA", "new", "SI"}},
    {{"R", "AB", "new", "SC"}},
    {{"R", "", "new"}},
    {{"RP", "a", "n", "II", "2"}},
    {{"R", "b", "n", "II", "0"}},
    {{"D", "b"}},
    {{"DP", "a", "SC"}},
    {{"D", "", "II", "1"}},
    {{"DP", "ab", "IC", "-1"}},
    {{"C", "ab", "XY"}},
    {{"CC", "b", "Q", "a"}},
    {{"C", "A", "", "b", "x"}},
    {{"A", "top", "TOF"}},
    {{"A", "AB", "TOF"}},
    {{"A", "end"}},
    {{"A", "new", "ab"}},
    {{"A", "new", "b", "B"}},
    {{"AP", "ab", "a", "B"}},
    {{"AP", "ba", "b"}},
    {{"A", "new", " "}},
    {{"F", "ab"}},
    {{"F", "a b", "IC"}},
    {{"F", "B", "SC"}},
    {{"F", "AB", "SI"}},
    {{"F", "", "SC"}},
};

}  // namespace

TEST(LineWalk, SmallTextsGiveWhatTheModelGives)
{
    // Short texts over a few letters, blanks and every kind of line end, so that
    // matches, near misses, odd line ends and SUBs come up in every place.
    ScratchDir dir;
    Numbers numbers;
    const std::string alphabet = "aAbB  x";
    const char* const ends[] = {"\r\n", "\r\n", "\n", "\r", "\x1A"};
    std::vector<std::string> texts = {"",
                                      "\r\n",
                                      "\n",
                                      "ab",
                                      "\x1A"
                                      "ab\r\n",
                                      "ab\r\nab\r\n",
                                      "  \r\nb"};
    for (int round = 0; round < 60; ++round) {
        std::string text;
        bool lf = numbers.Next(2) == 1;
        int lines = static_cast<int>(numbers.Next(6));
        for (int i = 0; i < lines; ++i) {
            for (std::uint32_t n = numbers.Next(5); n > 0; --n)
                text.push_back(alphabet[numbers.Next(static_cast<std::uint32_t>(alphabet.size()))]);
            // Mostly the text's own line end, sometimes another.
            text += numbers.Next(6) == 0 ? ends[numbers.Next(5)] : (lf ? "\n" : "\r\n");
        }
        texts.push_back(text);
    }
    for (std::size_t i = 0; i < texts.size(); ++i)
        CheckAgainstModel(dir, "text " + std::to_string(i), texts[i], SmallCalls);
}

TEST(LineWalk, TextsOverSeveralPiecesGiveWhatTheModelGives)
{
    // Each fixture puts what matters where one piece of the reading ends and the
    // next begins, or after the first piece, so that the lines before a change
    // are no longer in memory when it comes.
    const std::string good = std::string(40, 'g') + "\r\n";
    auto fill = [&good](std::size_t size) {
        std::string text;
        while (text.size() + good.size() <= size)
            text += good;
        return text + std::string(size - text.size(), 'f');
    };
    struct Fixture {
        const char* Name;
        std::string Bytes;
    };
    const Fixture fixtures[] = {
        {"CR LF split between two pieces", fill(Piece - 1) + "\r\nab\r\n" + fill(1000) + "\r\nab\r\n"},
        {"SUB in the second piece", fill(Piece + 100) + "\r\nab\r\n\x1A"
                                                        "ab\r\n"},
        {"line longer than a piece", "ab\r\n" + std::string(3 * Piece, 'L') + "ab\r\nab\r\nlast"},
        {"odd line ends in the second piece", fill(Piece + 7) + "\r\nx\nab\ry\r\n" + fill(Piece) + "\r\nab\r\n"},
        {"odd line end in the first piece", "a\rb\r\n" + fill(3 * Piece) + "\r\nab\r\nab"},
        {"LF text with a CR late", "x\n" + std::string(2 * Piece, 'm') + "\nab\r\nab\nz"},
        {"lone CR at a piece end", fill(Piece - 1) + "\rab\r\n" + fill(Piece) + "\r\nab\r\n"},
        {"match in the last line only, no line end", fill(2 * Piece) + "\r\nab"},
        {"no match", fill(2 * Piece + 3)},
        {"blanks inside the match", fill(Piece + 5) + "\r\n a  B \r\n" + fill(10) + "\r\n"},
        // The first piece ends just before the match, so that the line before it
        // is no longer in the buffer; and just after it, so that the line after it
        // is not read yet.
        {"match first in the second piece", fill(Piece - 2) + "\r\nab\r\nz\r\n"},
        {"match first in the second piece, the new line before it", fill(Piece - 7) + "\r\nnew\r\nab\r\n"},
        {"match last in the first piece, the new line after it", fill(Piece - 6) + "\r\nab\r\nnew\r\n"},
    };
    const std::vector<Call> calls = {
        {{"R", "ab", "new"}},  {{"RP", "b", "n", "SC", "2"}}, {{"D", "ab", "SI"}},
        {{"DP", "a b", "IC"}}, {{"C", "AB", "xy"}},           {{"A", "top", "TOF"}},
        {{"A", "end"}},        {{"A", "new", "ab"}},          {{"A", "new", "ab", "B"}},
        {{"F", "ab"}},         {{"F", "a b", "SC"}},
    };
    ScratchDir dir;
    for (const Fixture& fixture : fixtures)
        CheckAgainstModel(dir, fixture.Name, fixture.Bytes, calls);
}

namespace {

// Every function, in every compare mode, with search texts that the long lines
// below hold across pieces, between blanks, in either case and not at all.
std::vector<Call> LongLineCalls()
{
    std::vector<Call> calls;
    for (const char* mode : {"II", "IC", "SI", "SC"}) {
        for (const char* search : {"abxab", "a b x", "AbXaB", "xy", "bxa"}) {
            calls.push_back({{"F", search, mode}});
            calls.push_back({{"RP", search, "new", mode}});
            calls.push_back({{"DP", search, mode, "1"}});
        }
        calls.push_back({{"R", "abxab", "new", mode}});
        calls.push_back({{"D", "abxabab", mode}});
        calls.push_back({{"D", "a b x a b a b", mode}});
        // An empty search text: every line is compared, long ones among them.
        calls.push_back({{"D", "", mode}});
        calls.push_back({{"F", "", mode}});
    }
    for (const char* code : {"C", "CC"}) {
        calls.push_back({{code, "bxa", "<changed>"}});
        calls.push_back({{code, "AbXaB", ""}});
        calls.push_back({{code, "b", "Q", "xab", "aa"}});
        calls.push_back({{code, "x", "Q", "ab ", "b  x"}});
    }
    calls.push_back({{"A", "new", "TOF"}});
    calls.push_back({{"A", "ABXABAB", "TOF"}});
    calls.push_back({{"A", "end"}});
    calls.push_back({{"A", "new", "abxabab"}});
    calls.push_back({{"A", "new", "abxabab", "B"}});
    calls.push_back({{"AP", "abxab", "bxa", "B"}});
    calls.push_back({{"AP", "abxab", "bxa"}});
    calls.push_back({{"AP", "new", "x a"}});
    return calls;
}

}  // namespace

TEST(LineWalk, LinesThatCrossManyPiecesGiveWhatTheModelGives)
{
    // Lines of up to a few hundred bytes against pieces of 16 to 61 bytes: the
    // search texts, blanks inside a match, CR LF pairs and SUBs fall on every
    // place of a piece, and long lines stand first, last, next to matches and
    // with every line end.
    const std::string unit = "abxab";
    auto blanks = [](std::size_t n) { return std::string(n, ' '); };
    std::vector<std::string> texts = {
        "abxabab",  // one short line for A's whole-line compares
        std::string(300, 'z') + "abxab\r\nabxabab\r\n" + std::string(200, 'q'),
        "a" + blanks(90) + "b" + blanks(3) + "x  ab\r\n" + std::string(100, 'y') + "\r\n",
        std::string(150, 'y') + "\nabxabab\n" + std::string(97, 'b') + "xab\rabxabab\r\nlast",
        "abxabab\r\n" + std::string(130, 'a') + "\r\n" + "abxabab\r\n" + std::string(100, 'n') + "\x1A" + "abxab",
        std::string(64, 'Q') + "\x1A" + "abxab\r\n",
        std::string(250, ' ') + "abxabab" + blanks(70) + "\r\nz\r\n",
        "ABXAB" + std::string(120, 'b') + "\rabxabab\nabxab\r\n",
        std::string(47, 'm') + "\r" + std::string(80, 'm') + "\r\n" + std::string(33, 'm') + "\n\nabxabab",
    };
    // And some made of the search text's letters, blanks and every line end.
    Numbers numbers;
    const char* const ends[] = {"\r\n", "\r\n", "\n", "\r", "\x1A"};
    for (int round = 0; round < 12; ++round) {
        std::string text;
        bool lf = numbers.Next(2) == 1;
        for (int i = static_cast<int>(numbers.Next(4)) + 1; i > 0; --i) {
            for (std::uint32_t n = numbers.Next(40); n > 0; --n) {
                std::uint32_t pick = numbers.Next(10);
                text += pick < 5 ? std::string(1, "aAbBx"[pick]) : pick < 8 ? unit : blanks(numbers.Next(30));
            }
            text += numbers.Next(5) == 0 ? ends[numbers.Next(5)] : (lf ? "\n" : "\r\n");
        }
        texts.push_back(text);
    }
    const std::vector<Call> calls = LongLineCalls();
    ScratchDir dir;
    for (std::size_t piece : {std::size_t{16}, std::size_t{23}, std::size_t{61}}) {
        SmallPieces small(piece);
        // A long line is read from its start a whole piece at a time: these put
        // its CR as the last byte of a piece, before a LF and before another line.
        std::vector<std::string> edges = texts;
        edges.push_back(std::string(3 * piece - 1, 'a') + "\r\nabxabab\r\n" + std::string(2 * piece - 1, 'b') + "\r\n");
        edges.push_back(std::string(piece - 1, 'x') + "\rabxabab\n" + std::string(4 * piece - 1, 'b') + "\rz\n");
        for (std::size_t i = 0; i < edges.size(); ++i)
            CheckAgainstModel(dir, "piece " + std::to_string(piece) + ", text " + std::to_string(i), edges[i], calls);
    }
}
