// The two text transformations that every comparison is built on. Only the
// letters a to z have a case; every other byte stays as it is.
#pragma once

#include <string>
#include <string_view>

inline char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperText(std::string_view text);
std::string StripSpaces(std::string_view text);
