// Finding line ends in a text: the scanners that every reader and writer of lines
// is built on. Each looks at sixteen bytes at a time where the processor has vector
// instructions, and gives the same result as the plain loop after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class LineEnd { CrLf, Lf };

// The next line end (CR or LF) in [from, end), or end.
const char* FindLineEnd(const char* from, const char* end);
// How many bytes of [from, end) are CR or LF: at least as many as there are lines
// less one.
std::size_t CountLineEndBytes(const char* from, const char* end);
// Bit i set where block[i] is a CR or a LF, for the first 64 bytes of [block, end).
std::uint64_t LineEndBits(const char* block, const char* end);

// The line end style of a text, from its first line end.
LineEnd LineEndOf(std::string_view text);
// The length of the longest run of whole lines at the start of [from, end) whose
// line ends are all the one given: written as they stand, they are exactly what
// writing them line by line with that line end gives.
std::size_t LinesAsWritten(const char* from, const char* end, LineEnd lineEnd);
