// The routines that take whole pieces of text at once instead of a byte or a line
// at a time must give exactly what the plain way gives: each is checked here
// against a simple model of its result.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "run/text.h"
#include "support/e2e.h"
#include "textfile/matching.h"
#include "textfile/scanners.h"

namespace {

// A small generator of its own, so that the cases are the same on every run.
struct Numbers {
    std::uint32_t State = 12345;
    std::uint32_t Next(std::uint32_t below)
    {
        State = State * 1103515245u + 12345u;
        return (State >> 16) % below;
    }
};

std::string RandomText(Numbers& numbers, std::size_t size, const std::string& alphabet)
{
    std::string text;
    for (std::size_t i = 0; i < size; ++i)
        text.push_back(alphabet[numbers.Next(static_cast<std::uint32_t>(alphabet.size()))]);
    return text;
}

}  // namespace

TEST(FindLineEnd, FindsTheFirstCrOrLfAtEveryPlace)
{
    // Every place in and around the blocks of sixteen bytes that the search takes at once.
    for (std::size_t size = 0; size <= 40; ++size) {
        for (std::size_t place = 0; place <= size; ++place) {
            for (char endByte : {'\r', '\n'}) {
                // Other control bytes are no line ends.
                std::string text(size, 'x');
                for (std::size_t i = 0; i < size && i < 3; ++i)
                    text[i] = "\t\x0B\x0C"[i];
                if (place < size)
                    text[place] = endByte;
                const char* found = FindLineEnd(text.data(), text.data() + text.size());
                EXPECT_EQ(static_cast<std::size_t>(found - text.data()), place)
                    << "size " << size << ", line end at " << place;
            }
        }
    }
}

TEST(FindSearchText, FindsTheLeftmostOccurrenceAsAPlainSearchDoes)
{
    // Many short texts over a small alphabet, so that near misses, overlaps and
    // occurrences at both ends come up often.
    Numbers numbers;
    const std::string alphabet = "aAbB x\r";
    for (int round = 0; round < 20000; ++round) {
        std::string text = RandomText(numbers, numbers.Next(24), alphabet);
        bool fold = numbers.Next(2) == 1;
        std::string what = RandomText(numbers, numbers.Next(5), alphabet);
        if (fold)
            what = UpperText(what);
        TextSearch search;
        PrepareSearch(search, what, fold);
        std::string searched = fold ? UpperText(text) : text;
        std::size_t expected = what.empty() ? std::string::npos : searched.find(what);
        const char* end = text.data() + text.size();
        const char* found = FindSearchText(search, text.data(), end);
        std::size_t got = found == end ? std::string::npos : static_cast<std::size_t>(found - text.data());
        ASSERT_EQ(got, expected) << "[" << what << "] in [" << text << "]" << (fold ? " folded" : "");
    }
}

TEST(FirstOddByte, FindsTheFirstOddByteAsAPlainLookDoes)
{
    // Texts long enough for several steps of sixty-four bytes, with odd bytes seldom
    // enough that many steps hold none and the first one falls anywhere in a step.
    Numbers numbers;
    const std::string alphabet = "abcdefgh \r\n\x1A";
    for (int round = 0; round < 20000; ++round) {
        std::string text(numbers.Next(200), 'x');
        for (std::size_t i = numbers.Next(static_cast<std::uint32_t>(text.size()) + 1); i < text.size();
             i += 1 + numbers.Next(40))
            text[i] = alphabet[numbers.Next(static_cast<std::uint32_t>(alphabet.size()))];
        LineEnd ends = numbers.Next(2) == 1 ? LineEnd::CrLf : LineEnd::Lf;
        std::size_t expected = text.size();
        for (std::size_t i = 0; i < text.size() && expected == text.size(); ++i) {
            bool crBefore = i > 0 && text[i - 1] == '\r';
            bool lineEndOdd = ends == LineEnd::CrLf ? (text[i] == '\n') != crBefore : text[i] == '\r';
            if (text[i] == SubChar || lineEndOdd)
                expected = i;
        }
        const char* found = FirstOddByte(text.data(), text.data() + text.size(), ends);
        ASSERT_EQ(static_cast<std::size_t>(found - text.data()), expected)
            << "[" << text << "]" << (ends == LineEnd::CrLf ? " CR LF" : " LF");
    }
}

TEST(FindByteThenNextOrBlank, FindsTheFirstPairAsAPlainLookDoes)
{
    Numbers numbers;
    const std::string alphabet = "aAbB x";
    for (int round = 0; round < 20000; ++round) {
        std::string text(numbers.Next(200), 'x');
        for (std::size_t i = numbers.Next(static_cast<std::uint32_t>(text.size()) + 1); i < text.size();
             i += 1 + numbers.Next(40))
            text[i] = alphabet[numbers.Next(static_cast<std::uint32_t>(alphabet.size()))];
        bool fold = numbers.Next(2) == 1;
        char first = fold ? 'A' : "aA"[numbers.Next(2)];
        char next = fold ? 'B' : "bB"[numbers.Next(2)];
        auto fits = [&](char c, char want) { return fold ? UpperChar(c) == want : c == want; };
        std::size_t expected = text.size();
        for (std::size_t i = 0; i + 1 < text.size() && expected == text.size(); ++i)
            if (fits(text[i], first) && (fits(text[i + 1], next) || text[i + 1] == ' '))
                expected = i;
        const char* found = FindByteThenNextOrBlank(first, next, fold, text.data(), text.data() + text.size());
        ASSERT_EQ(static_cast<std::size_t>(found - text.data()), expected)
            << first << next << " in [" << text << "]" << (fold ? " folded" : "");
    }
}
