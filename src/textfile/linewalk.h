// One pass over the text of WorkFile for the functions that look at its lines once,
// in order: the text is read a piece of about 1 MiB at a time, and each piece is
// looked at for the end-of-file mark and for its line ends in the same pass,
// searched, and written out while it is still in the cache. A line longer than a
// piece is not held: the walk reads past it to its end, and it is compared, searched
// and written by reading it again by offset, a piece at a time. Memory stays small
// whatever the size of the file and of its lines.
//
// The walk's lines are the pieces between line ends, up to a SUB; a file without
// lines has one empty line. The new file is those lines with the changes made,
// every line with the file's line end, and it is written only from the first
// change on: the unchanged lines before that change are then read again by the
// handle (from the system's cache). Nothing is written when nothing changed.
//
// Every change goes through the five change routines below, each of which knows
// where in the original file the line it changes starts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "textfile/matching.h"
#include "textfile/textfile.h"

struct WalkLine {
    std::string_view Text;  // without its line end, when Held; valid until the walk moves on
    std::uint64_t Offset = 0;  // where the line starts in the file
    std::uint64_t TextEnd = 0;  // where its line end starts (or the text ends)
    std::uint64_t Next = 0;  // where the line after it starts (the end of the text after the last)
    bool Held = true;  // its text is in memory; else it is read again by offset where needed
};

// The size of a piece: a line longer than this is not held. Tests make it small.
extern std::size_t WalkPieceSize;

// Starts the walk over WorkFile, which is open for reading at the start of the file.
void StartWalk();

// The next line; false after the last one.
bool NextWalkLine(WalkLine& line);
// The next line that matches the test (which is tuned to the text on first use); false when no line after the last one
// looked at does.
bool NextMatchingLine(LineTest& test, WalkLine& line);
// The next line that holds the search text (which holds no line end), and where in
// its text the first occurrence starts; false when no more line holds it.
bool NextLineWithText(TextSearch& search, WalkLine& line, std::uint64_t& at);
// The line before the one given, which the walk has just reached; false for the first line.
bool WalkLineBefore(const WalkLine& line, WalkLine& before);
// Whether the line matches the test, or holds the search text, held or not.
bool WalkLineMatches(const LineTest& test, const WalkLine& line);
bool WalkLineHolds(const TextSearch& search, const WalkLine& line);

// The changes, in the order of the lines they touch.
void ReplaceWalkLine(const WalkLine& line, std::string_view text);
// The size bytes of the line's text from at on give way to text; the rest of the
// line stays.
void ChangeInWalkLine(const WalkLine& line, std::uint64_t at, std::size_t size, std::string_view text);
void DropWalkLine(const WalkLine& line);
void AddLineBefore(const WalkLine& line, std::string_view text);
void AddLineAfter(const WalkLine& line, std::string_view text);
// After the whole text, which is written as it is read; not one of the walk's
// lines, so that a file without lines gets only this line. Lines added so go out
// in the order they were added.
void AddLineAtEnd(std::string_view text);
// After the last change: the rest of the text is written to the new file, which
// the run then takes (TakeNewContents). When every line was dropped, one empty line
// is written, as a text always has a line. Without a change the walk just ends, and
// nothing is written. WorkFile is closed either way.
void FinishWalk();
// After the edit: true when the walk wrote new contents, with the new file written
// out and handed over still open (NoOsHandle for a run that writes nowhere); false
// when nothing changed.
bool TakeNewContents(OsHandle& handle);
// Reads the rest of the text without looking at it, and closes WorkFile.
void EndWalkAtTextEnd();

// What looks for the lines that one of several edits may act on: a line test, or a
// search text that a line must hold (one of the two). The walk keeps where it found
// the next one in the window.
struct LineFinder {
    LineTest* Test = nullptr;
    TextSearch* Search = nullptr;
    bool Active = true;
    std::uint64_t Found = 0;  // where it was found, while WindowEnd is the window's end
    std::uint64_t WindowEnd = 0;
};
// The next line that an active finder finds (every line for a test that must
// compare every line); false at the end of the text. A line that is not held is
// given whatever it holds. Each active finder then holds where it finds its next
// place from the line on: a line that it finds nothing in cannot be one it finds.
bool NextLineForFinders(LineFinder* finders, std::size_t count, WalkLine& line);
// Where the walk stands in the text: after the last line it gave, or at the end.
std::uint64_t WalkPlace();
// Whether the text, just started, has no lines: its one line is empty and has no bytes.
bool TextHasNoLines();
// The new file is written even if no line changes: an edit changed what a later one
// changed back.
void MarkWalkChanged();
// Ends the walk without a result: WorkFile is closed, and the new file, when one
// was opened, is handed back unwritten (NoOsHandle when there is none) for the
// run to remove.
OsHandle AbandonWalk();
