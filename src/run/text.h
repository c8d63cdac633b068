// The text helpers that every room may use: the two transformations that every
// comparison is built on, and numbers as text. Only the letters a to z have a
// case; every other byte stays as it is.
#pragma once

#include <string>
#include <string_view>

// SUB, the end-of-file mark: it ends the text of a file, and nothing after it is read.
constexpr char SubChar = 0x1A;

inline char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperText(std::string_view text);
std::string StripSpaces(std::string_view text);
// Decimal, without leading zeros.
std::string NumberText(long long number);
