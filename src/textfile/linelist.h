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
// Reads all of WorkFile as LoadLines does, without splitting it into lines.
void LoadText();
// Writes the list to a new file that replaces the target, flushed to disk, and
// clears FileUnchanged; when the new file cannot be made the run ends with its log line.
void SaveLines();
