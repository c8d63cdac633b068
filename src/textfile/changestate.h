// The changes that the edit records (changes.cpp), which the joining of the
// changes of several edits (joinedchanges.cpp) works on. Nothing else includes
// this file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Change {
    std::uint64_t From;
    std::uint64_t To;
    std::string Bytes;
};

constexpr std::uint64_t NoEnd = static_cast<std::uint64_t>(-1);
// The changes of the edit, in the order of the previous file.
extern std::vector<Change> Changes;
// Where an end-of-file mark cut the text off, when the edit said so.
extern std::uint64_t TextEnd;
// The changes of the edits of a list so far, as changes of the previous file of
// FirstSize bytes. Only the first edit that changed anything read that file: the
// line marks stop there.
extern bool Joining;
extern std::vector<Change> Joined;
extern std::uint64_t FirstSize;
