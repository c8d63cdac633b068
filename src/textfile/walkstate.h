// The state of the one pass (linewalk.h), which the walk over the text
// (linewalk.cpp) and the writing of the new file from it (walkoutput.cpp) share.
// Nothing else includes this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "textfile/scanners.h"
#include "textfile/textfile.h"

constexpr std::size_t PieceSize = 1 << 20;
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
    bool KeepBefore = false;
    std::string LastLine;  // of the windows before, when KeepBefore
    // The new file.
    TextFile Out;
    bool OutOpen = false;
    bool OutDone = false;  // the new file is completely written, for the run to take
    bool Changed = false;
    bool LineWritten = false;
    std::uint64_t WrittenTo = 0;  // the text before this offset is written (or replaced)
    bool HasEndLine = false;
    std::string EndLine;
    std::uint64_t OutBytes = 0;
    std::uint64_t WriteBackFrom = 0;
};

extern Walk TheWalk;

inline bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Opens the new file, once.
void OpenWalkOutput();
// A line of the new file that the text did not have there.
void WriteNewLine(std::string_view text);
// The unchanged lines from where the new file stands up to `to` (a line start):
// those before the window are read again by the handle, those in it come from the
// buffer. Opens the new file first.
void WriteUnchangedTo(std::uint64_t to);
