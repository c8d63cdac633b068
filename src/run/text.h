// The text helpers that every room may use: the two transformations that every
// comparison is built on, numbers as text, and control characters in caret form. Only the letters a to z have a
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
// A control character in a name or a parameter would start a line of its own in a
// log line or a line on the console, one that no run wrote: it is shown in caret
// form, as ^M for CR, ^J for LF, ^[ for ESC and ^? for DEL. A TAB stays as it is.
std::string CaretText(std::string_view text);
