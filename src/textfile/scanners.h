// The scanners that every reader, writer and search of lines is built on: the line
// ends of a text, and the bytes that a search looks for. Each looks at sixteen
// bytes at a time where the processor has vector instructions, and gives the same
// result as the plain loop after it; no other file uses vector instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "run/text.h"

enum class LineEnd { CrLf, Lf };

// The next line end (CR or LF) in [from, end), or end.
const char* FindLineEnd(const char* from, const char* end);
// How many LF bytes [from, end) holds.
std::uint64_t CountLineFeeds(const char* from, const char* end);

// The length of the longest run of whole lines at the start of [from, end) whose
// line ends are all the one given: written as they stand, they are exactly what
// writing them line by line with that line end gives.
std::size_t LinesAsWritten(const char* from, const char* end, LineEnd lineEnd);
// The first byte of [from, end) that is a SUB or makes a line end other than the
// given one: with CR LF, a LF without a CR before it or a byte after a CR that is
// no LF; with LF, any CR. The byte before from counts as no CR. The end-of-file mark
// and the line ends are looked at in this one pass.
const char* FirstOddByte(const char* from, const char* end, LineEnd ends);

// Whether the byte c is the byte want of a search; folding, a to z count as A to Z.
inline bool ByteFits(char c, char want, bool fold) { return c == want || (fold && UpperChar(c) == want); }
// The first place in [from, end) where the byte want fits; end when there is none.
const char* FindByteThatFits(char want, bool fold, const char* from, const char* end);
// The leftmost place in [from, end) where text stands, end when there is none and
// always for an empty text; folding, a to z there count as A to Z (and text is in
// upper case already). Only the places where both its first byte and the one at
// rare fit are compared whole, so rare best names a byte that seldom occurs.
const char* FindText(std::string_view text, std::size_t rare, bool fold, const char* from, const char* end);
// The first place at in [from, end - 1) where first fits at[0] and at[1] is a
// blank or a byte that next fits; end when there is none.
const char* FindByteThenNextOrBlank(char first, char next, bool fold, const char* from, const char* end);
