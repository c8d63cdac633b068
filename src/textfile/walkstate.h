// The state of the one pass (linewalk.h), which the walk over the text
// (linewalk.cpp, with its searches in walksearch.cpp and its lines longer than a
// piece in longlines.cpp) and the writing of the new file from it (walkoutput.cpp)
// share. Nothing else includes this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/linewalk.h"
#include "textfile/scanners.h"
#include "textfile/textfile.h"

constexpr std::uint64_t NoOffset = static_cast<std::uint64_t>(-1);

// The buffer holds the text from Offset on: [0, End) are whole lines (the window the
// walk is in), [End, Filled) the start of the next line. Buffer[0] starts a line.
struct Walk {
    std::unique_ptr<char[]> Buffer;
    std::size_t Size = 0;
    std::size_t Filled = 0;
    std::size_t End = 0;
    std::size_t Cursor = 0;  // where the next line that the walk has not reached starts
    std::size_t AsWrittenTo = 0;  // the lines of the window before this stand as they are written
    std::uint64_t Offset = 0;
    bool SourceDone = false;  // the end of the file or a SUB is in the buffer, and Filled stops there
    bool LineEndKnown = false;
    LineEnd Ends = LineEnd::CrLf;
    std::uint64_t FirstOdd = NoOffset;  // where the first line that does not stand as written starts
    bool EmptyText = false;  // a text without lines: its one line is empty and has no bytes
    bool EmptyLineGiven = false;  // that line was reached
    bool EmptyLineGone = false;  // that line is written, or is no line of the new file
    bool LongLine = false;  // the buffer is full and holds no whole line: the line at Buffer[0] is not held
    WalkLine Before;  // the line before Buffer[0], not held
    WalkLine LongBefore;  // the line before the last line that was not held
    // The new file.
    TextFile Out;
    bool OutOpen = false;
    bool OutDone = false;  // the new file is completely written, for the run to take
    bool Changed = false;
    bool LineWritten = false;
    std::uint64_t WrittenTo = 0;  // the text before this offset is written (or replaced)
    std::vector<std::string> EndLines;  // after the whole text
    std::uint64_t OutBytes = 0;
    std::uint64_t WriteBackFrom = 0;
    bool Sharing = true;  // the new file may still share blocks with the file
    std::uint64_t SharedTo = 0;  // the new file shares the file's blocks before this offset
    bool WriteAtEnd = false;  // A at the end with a shared head: the text is written only at the end
};

extern Walk TheWalk;

inline bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Reading (linewalk.cpp).
// Reads until the buffer is full, or holds the rest of the file.
void FillBuffer();
// Reads until the buffer holds at least one whole line, or the rest of the text;
// a full buffer without a whole line starts a line that is not held.
void LoadWindow();
// The first `size` bytes of the buffer are passed by.
void DropFront(std::size_t size);
// The text has changed at the line.
void NoteChange(const WalkLine& line);
// Where the line that holds the byte at `at` of the buffer starts, not before from.
std::size_t LineStartBefore(std::size_t from, std::size_t at);
// Until the cursor stands before a line of the window (line.Held), or a line that is
// not held has been passed by and is given in line; false at the end of the text.
bool ReachLine(WalkLine& line);
// The line that starts at `at` in the window; the cursor moves behind it.
void TakeLine(std::size_t at, WalkLine& line);

// Lines that are not held (longlines.cpp).
// The first line does not fit in the buffer: the file's line end is that of the
// first line end after it, looked for by offset, up to a SUB.
void LookAheadForLineEnd();
// The line at Buffer[0] does not fit in the buffer: the walk reads on to its end,
// keeping only what is left of the piece in hand, and then stands after it.
void PassLongLine(WalkLine& line);
// Compares a line that is not held, reading it again a piece at a time.
bool MatchByPieces(const WalkLine& line, PieceMatch& match);
// Whether a line that is not held holds the search text, and where in its text the
// first occurrence starts.
bool SearchByPieces(const WalkLine& line, const TextSearch& search, std::uint64_t& at);

// Writing (walkoutput.cpp).
// Opens the new file, once; appending where the first change is a line after the text.
void OpenWalkOutput(bool appending = false);
// A line of the new file that the text did not have there.
void WriteNewLine(std::string_view text);
// The unchanged lines from where the new file stands up to `to` (a line start):
// those before the window are read again by the handle, those in it come from the
// buffer. Opens the new file first.
void WriteUnchangedTo(std::uint64_t to);
// Where nothing but shared blocks has been written yet, the new file shares the
// whole blocks of the file before limit, which stand as they are written and do
// not change; false when the new file shares nothing.
bool ShareHead(std::uint64_t limit);
// The bytes [from, to) of the file, which hold no line end, as they stand.
void WriteOriginal(std::uint64_t from, std::uint64_t to);
