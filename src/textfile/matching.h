// Compare modes: both texts are brought into a normal form, then compared as whole
// lines or searched one inside the other. The first letter of a mode says what
// happens to blanks, the second what happens to case; I ignores, S and C keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class CompareMode { II, SI, SC, IC };

// Upper-cased; one of the four modes, "II" for anything else.
CompareMode ResolveCompareMode(std::string_view argument);
std::string NormaliseText(std::string_view text, CompareMode mode);

// Both take the search text already in its normal form (NormaliseText), so that a
// scan over many lines normalises it once; the line is compared in place.
bool LineEquals(std::string_view line, std::string_view normalSearch, CompareMode mode);
// An empty search text occurs nowhere, not even in an empty line.
bool LineContains(std::string_view line, std::string_view normalSearch, CompareMode mode);

// A search text made ready for finding it fast, over and over, in long texts.
struct TextSearch {
    std::string Text;  // upper case already when folding
    bool Fold = false;  // a to z in the searched text count as A to Z
    std::size_t Rare = 0;  // the place in Text of a byte that seldom occurs in the searched text
    bool Tuned = false;  // Rare was chosen from a sample of the searched text
};

void PrepareSearch(TextSearch& search, std::string_view text, bool fold);
// Chooses the rare byte by how often each byte occurs in a sample of the text, on
// the first call; later calls keep that choice.
void TuneSearch(TextSearch& search, const char* sample, const char* sampleEnd);
// Where the leftmost occurrence of the search text in [from, end) starts; end when
// there is none, and always for an empty search text.
const char* FindSearchText(const TextSearch& search, const char* from, const char* end);

// Whether a line matches a search text in a compare mode, whole or in part, with
// what every matching line must hold, so that a walk over many lines can look at
// only the lines that hold it.
enum class LineNeed {
    Nothing,  // every line is compared
    NoLine,  // no line can match
    Text,  // the modes that keep blanks: the search text itself
    Byte,  // the modes that drop blanks: a byte of it, in either case when folding, and
           // when there is one, the byte after it in the search text or a blank after it
};

struct LineTest {
    std::string Search;  // in its normal form
    CompareMode Mode = CompareMode::II;
    bool Partial = false;
    LineNeed Need = LineNeed::Nothing;
    TextSearch Whole;  // for LineNeed::Text
    std::size_t Place = 0;  // for LineNeed::Byte: where in Search the byte stands
    bool Tuned = false;  // Byte and Whole were chosen from a sample of the searched text
};

void PrepareLineTest(LineTest& test, std::string_view normalSearch, CompareMode mode, bool partial);
// Chooses what a walk looks for from a sample of the text, on the first call; later
// calls keep that choice.
void TuneLineTest(LineTest& test, const char* sample, const char* sampleEnd);
bool LineMatches(const LineTest& test, std::string_view line);
// The first place in [from, end) where what a matching line must hold begins,
// from when every line must be compared, end when there is none or no line can match.
const char* FindLineNeed(const LineTest& test, const char* from, const char* end);

// A line too long to be held, compared piece by piece as it is read: the same
// result as LineContains (partial) or LineEquals on the whole line. A match may
// span any number of pieces, and in the modes that drop blanks any number of
// blanks; only the last bytes of the normal form, fewer than the search text,
// are kept between pieces.
struct PieceMatch {
    std::string Search;  // in its normal form
    CompareMode Mode = CompareMode::II;
    bool Partial = false;
    std::string Seen;  // partial: the kept end of the normal form, then the piece in hand
    std::uint64_t Before = 0;  // partial: bytes of the normal form before Seen
    std::uint64_t Found = static_cast<std::uint64_t>(-1);  // partial: where the first occurrence starts in it
    std::size_t Matched = 0;  // whole: bytes of Search that the normal form so far equals
    bool Differs = false;  // whole: the normal form is not Search, whatever follows
};

void StartPieceMatch(PieceMatch& match, std::string_view normalSearch, CompareMode mode, bool partial);
void FeedPieceMatch(PieceMatch& match, std::string_view piece);
// Whether the rest of the line can change the result.
bool PieceMatchSettled(const PieceMatch& match);
// The result after the last piece.
bool PieceMatchResult(const PieceMatch& match);
