// The lines of the working file in memory: a doubly linked list of nodes in file
// order, reached from Head. The list is never empty: from start-up on a head node
// exists, also for a file without lines.
//
// Node texts point into one store: the file's bytes as read, plus blocks for the
// texts that edits make. Nodes are never released before the run ends.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "textfile/textfile.h"

constexpr std::uint32_t NoLine = 0xFFFFFFFFu;

struct LineNode {
    const char* Text;
    std::uint32_t Length;
    std::uint32_t Prev;
    std::uint32_t Next;
};

extern std::vector<LineNode> LineNodes;
extern std::uint32_t Head;
extern std::uint32_t Tail;
extern LineEnd LoadedLineEnd;  // the line end that SaveLines writes

void InitLines();
inline std::string_view LineText(std::uint32_t line) { return {LineNodes[line].Text, LineNodes[line].Length}; }
// Copies a text into the store; the copy lives until the run ends.
std::string_view KeepText(std::string_view text);
void SetLineText(std::uint32_t line, std::string_view keptText);
std::uint32_t NewLine(std::string_view keptText);

// Reads all of WorkFile into the list and closes it.
void LoadLines();
// Edits that go through the lines once, in order, and change or drop some of them
// need no list: they take in the text with LoadText and walk its lines in place.
// The first change opens the new file; each change first writes the lines before
// it as they stand. The new file is what SaveLines would write for the list with
// the same changes made, and nothing is written when nothing changed.
struct LoadedLine {
    std::string_view Text;  // without its line end
    const char* After;      // where the next line starts
};
// Reads all of WorkFile as LoadLines does, without splitting it into lines.
void LoadText();
// All the bytes taken in by LoadText, the end-of-file mark and what follows it
// included; empty before.
std::string_view LoadedFileBytes();
// Where the text taken in begins and ends (at a SUB or at the end of the file).
const char* LoadedTextStart();
const char* LoadedTextEnd();
// The first line; a file without lines has one empty line, as in the list.
LoadedLine FirstLoadedLine();
// Moves on to the next line; false when line was the last one.
bool NextLoadedLine(LoadedLine& line);
// The line that holds the byte at `at` (no line end), whose start is not before
// from (the start of a line).
LoadedLine LoadedLineAround(const char* from, const char* at);
void ReplaceLoadedLine(const LoadedLine& line, std::string_view text);
void DropLoadedLine(const LoadedLine& line);
// After the last change: the lines after it, then the new file replaces the target
// (flushed to disk) and FileUnchanged is cleared. When every line was dropped,
// one empty line is written, as the list keeps its head. Nothing when nothing changed.
void FinishLoadedEdit();

// For an edit that looks at the first line only: reads all of WorkFile as LoadLines
// does, but puts only its first line into the list, at Head.
void LoadFirstLine();
// After LoadFirstLine: what SaveLines would write with line put on top of the
// whole list.
void SaveWithLineOnTop(std::string_view line);
// Writes the list to a new file that replaces the target, flushed to disk, and
// clears FileUnchanged; when the new file cannot be made the run ends with its log line.
void SaveLines();
