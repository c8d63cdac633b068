#include "textfile/matching.h"

#include <algorithm>

#include "run/text.h"
#include "textfile/scanners.h"

namespace {

bool DropsBlanks(CompareMode mode) { return mode == CompareMode::II || mode == CompareMode::IC; }
bool FoldsCase(CompareMode mode) { return mode == CompareMode::II || mode == CompareMode::SI; }

// Does the normal form of line, from position start on, begin with search?
bool NormalPrefixAt(std::string_view line, std::size_t start, std::string_view search, bool dropBlanks,
                    bool fold)
{
    std::size_t j = 0;
    for (std::size_t i = start; i < line.size() && j < search.size(); ++i) {
        char c = line[i];
        if (dropBlanks && c == ' ')
            continue;
        if (fold)
            c = UpperChar(c);
        if (c != search[j])
            return false;
        ++j;
    }
    return j == search.size();
}

}  // namespace

CompareMode ResolveCompareMode(std::string_view argument)
{
    std::string mode = UpperText(argument);
    if (mode == "SI")
        return CompareMode::SI;
    if (mode == "SC")
        return CompareMode::SC;
    if (mode == "IC")
        return CompareMode::IC;
    return CompareMode::II;
}

std::string NormaliseText(std::string_view text, CompareMode mode)
{
    std::string result = FoldsCase(mode) ? UpperText(text) : std::string(text);
    return DropsBlanks(mode) ? StripSpaces(result) : result;
}

bool LineEquals(std::string_view line, std::string_view normalSearch, CompareMode mode)
{
    switch (mode) {
    case CompareMode::SC:
        return line == normalSearch;
    case CompareMode::SI:
        return line.size() == normalSearch.size() &&
               std::equal(line.begin(), line.end(), normalSearch.begin(),
                          [](char a, char b) { return UpperChar(a) == b; });
    default: {
        bool fold = FoldsCase(mode);
        std::size_t j = 0;
        for (char c : line) {
            if (c == ' ')
                continue;
            if (j == normalSearch.size() || (fold ? UpperChar(c) : c) != normalSearch[j])
                return false;
            ++j;
        }
        return j == normalSearch.size();
    }
    }
}

bool LineContains(std::string_view line, std::string_view normalSearch, CompareMode mode)
{
    if (normalSearch.empty())
        return false;
    if (mode == CompareMode::SC)
        return line.find(normalSearch) != std::string_view::npos;
    bool dropBlanks = DropsBlanks(mode);
    bool fold = FoldsCase(mode);
    char first = normalSearch[0];
    char lower = (fold && first >= 'A' && first <= 'Z') ? static_cast<char>(first - 'A' + 'a') : first;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c != first && c != lower)
            continue;
        if (NormalPrefixAt(line, i, normalSearch, dropBlanks, fold))
            return true;
    }
    return false;
}

namespace {

constexpr std::size_t SampleSize = 64 << 10;
constexpr std::size_t PairSampleSize = 16 << 10;  // each pair is counted over the sample

bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }

// How often each byte occurs in the sample, a letter and its lower case together
// when folding.
void CountBytes(const char* sample, const char* sampleEnd, std::size_t (&counts)[256])
{
    for (std::size_t& count : counts)
        count = 0;
    if (static_cast<std::size_t>(sampleEnd - sample) > SampleSize)
        sampleEnd = sample + SampleSize;
    for (const char* at = sample; at < sampleEnd; ++at)
        ++counts[static_cast<unsigned char>(*at)];
}

std::size_t CountOf(const std::size_t (&counts)[256], char c, bool fold)
{
    std::size_t count = counts[static_cast<unsigned char>(c)];
    if (fold && IsUpperLetter(c))
        count += counts[static_cast<unsigned char>(c - 'A' + 'a')];
    return count;
}

// The place in text, from `from` on, of the byte that the sample holds least often.
std::size_t RarestPlace(std::string_view text, std::size_t from, bool fold, const char* sample, const char* sampleEnd)
{
    std::size_t counts[256];
    CountBytes(sample, sampleEnd, counts);
    std::size_t best = from;
    for (std::size_t i = from; i < text.size(); ++i)
        if (CountOf(counts, text[i], fold) < CountOf(counts, text[best], fold))
            best = i;
    return best;
}

}  // namespace

void PrepareSearch(TextSearch& search, std::string_view text, bool fold)
{
    search.Text.assign(text);
    search.Fold = fold;
    search.Rare = text.empty() ? 0 : text.size() - 1;
    search.Tuned = false;
}

void TuneSearch(TextSearch& search, const char* sample, const char* sampleEnd)
{
    if (search.Tuned)
        return;
    search.Tuned = true;
    if (search.Text.size() > 1)
        search.Rare = RarestPlace(search.Text, 1, search.Fold, sample, sampleEnd);
}

const char* FindSearchText(const TextSearch& search, const char* from, const char* end)
{
    return FindText(search.Text, search.Rare, search.Fold, from, end);
}

void PrepareLineTest(LineTest& test, std::string_view normalSearch, CompareMode mode, bool partial)
{
    test.Search.assign(normalSearch);
    test.Mode = mode;
    test.Partial = partial;
    // A line holds no line end, and an empty search text is in no line, though a
    // line of nothing (or of blanks) equals it.
    if (normalSearch.find_first_of("\r\n") != std::string_view::npos)
        test.Need = LineNeed::NoLine;
    else if (normalSearch.empty())
        test.Need = partial ? LineNeed::NoLine : LineNeed::Nothing;
    else if (mode == CompareMode::SC || mode == CompareMode::SI)
        test.Need = LineNeed::Text;
    else
        test.Need = LineNeed::Byte;
    bool fold = mode == CompareMode::II || mode == CompareMode::SI;
    PrepareSearch(test.Whole, normalSearch, fold);
    test.Place = 0;
    test.Tuned = false;
}

void TuneLineTest(LineTest& test, const char* sample, const char* sampleEnd)
{
    if (test.Tuned)
        return;
    test.Tuned = true;
    if (test.Need == LineNeed::Text)
        TuneSearch(test.Whole, sample, sampleEnd);
    if (test.Need != LineNeed::Byte || test.Search.size() < 2)
        return;
    // Blanks may stand between any two bytes of a matching line, so the pair that
    // is looked for is a byte of the search text followed by the next one or by a
    // blank: the pair that the sample holds least often. Each pair is counted over
    // the whole sample, so the sample is at most a sixteenth of the text at hand: on
    // a small file the counting would cost more than the search it speeds up.
    sampleEnd = sample + std::min(PairSampleSize, static_cast<std::size_t>(sampleEnd - sample) / 16);
    bool fold = test.Whole.Fold;
    std::size_t best = 0;
    std::size_t bestCount = static_cast<std::size_t>(-1);
    for (std::size_t i = 0; i + 1 < test.Search.size() && i < 16; ++i) {
        char c = test.Search[i];
        char next = test.Search[i + 1];
        std::size_t count = 0;
        for (const char* at = sample; at + 1 < sampleEnd; ++at)
            count +=
                static_cast<std::size_t>(ByteFits(at[0], c, fold) && (ByteFits(at[1], next, fold) || at[1] == ' '));
        if (count < bestCount) {
            best = i;
            bestCount = count;
        }
    }
    test.Place = best;
}

bool LineMatches(const LineTest& test, std::string_view line)
{
    return test.Partial ? LineContains(line, test.Search, test.Mode) : LineEquals(line, test.Search, test.Mode);
}

const char* FindLineNeed(const LineTest& test, const char* from, const char* end)
{
    switch (test.Need) {
    case LineNeed::Nothing: return from;
    case LineNeed::NoLine: return end;
    case LineNeed::Text: return FindSearchText(test.Whole, from, end);
    case LineNeed::Byte: break;
    }
    bool fold = test.Whole.Fold;
    char c = test.Search[test.Place];
    if (test.Search.size() == 1)
        return FindByteThatFits(c, fold, from, end);
    // The byte and what follows it; a byte at the very end has nothing after it,
    // so no matching line can have it there.
    return FindByteThenNextOrBlank(c, test.Search[test.Place + 1], fold, from, end);
}

void StartPieceMatch(PieceMatch& match, std::string_view normalSearch, CompareMode mode, bool partial)
{
    match = PieceMatch{};
    match.Search.assign(normalSearch);
    match.Mode = mode;
    match.Partial = partial;
}

void FeedPieceMatch(PieceMatch& match, std::string_view piece)
{
    if (PieceMatchSettled(match))
        return;
    bool dropBlanks = DropsBlanks(match.Mode);
    bool fold = FoldsCase(match.Mode);
    // Where no byte of the piece can start an occurrence, only one that starts in
    // what is kept can end in it: only enough of the piece to end one is looked at.
    bool noStart = false;
    if (match.Partial && !match.Search.empty()) {
        const char* end = piece.data() + piece.size();
        noStart = FindByteThatFits(match.Search[0], fold, piece.data(), end) == end;
    }
    std::size_t start = match.Seen.size();
    std::size_t want = noStart ? match.Search.size() - 1 : piece.size();
    match.Seen.resize(start + std::min(want, piece.size()));
    std::size_t size = start;
    for (char c : piece) {
        if (size - start == want)
            break;
        if (dropBlanks && c == ' ')
            continue;
        match.Seen[size++] = fold ? UpperChar(c) : c;
    }
    match.Seen.resize(size);
    if (!match.Partial) {
        std::size_t fresh = size - start;
        if (fresh > match.Search.size() - match.Matched ||
            match.Seen.compare(start, fresh, match.Search, match.Matched, fresh) != 0)
            match.Differs = true;
        match.Matched += fresh;
        match.Seen.clear();
        return;
    }
    if (match.Search.empty())
        return;
    std::size_t at = match.Seen.find(match.Search);
    if (at != std::string::npos) {
        match.Found = match.Before + at;
        return;
    }
    if (noStart && size - start == want) {
        auto blanks = dropBlanks ? static_cast<std::size_t>(std::count(piece.begin(), piece.end(), ' ')) : 0;
        match.Before += start + piece.size() - blanks;
        match.Seen.clear();
        return;
    }
    // An occurrence that starts in what is kept ends in a later piece.
    std::size_t keep = std::min(match.Seen.size(), match.Search.size() - 1);
    match.Before += match.Seen.size() - keep;
    match.Seen.erase(0, match.Seen.size() - keep);
}

bool PieceMatchSettled(const PieceMatch& match)
{
    return match.Partial ? match.Found != static_cast<std::uint64_t>(-1) : match.Differs;
}

bool PieceMatchResult(const PieceMatch& match)
{
    if (match.Partial)
        return match.Found != static_cast<std::uint64_t>(-1);
    return !match.Differs && match.Matched == match.Search.size();
}
