#include "textfile/linewalk.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "run/exitpath.h"
#include "run/runstate.h"
#include "textfile/changes.h"
#include "textfile/scanners.h"
#include "textfile/walkstate.h"

Walk TheWalk;
std::size_t WalkPieceSize = 1 << 20;

// Where the line that holds the byte at `at` starts, not before from.
std::size_t LineStartBefore(std::size_t from, std::size_t at)
{
    const char* buffer = TheWalk.Buffer.get();
    while (at > from && !IsLineEnd(buffer[at - 1]))
        --at;
    return at;
}

namespace {

constexpr std::size_t NoPlace = static_cast<std::size_t>(-1);

// The window ends after the last line end that is known whole: a CR as the last
// byte read may be the first half of a CR LF.
std::size_t WindowEnd()
{
    if (TheWalk.SourceDone)
        return TheWalk.Filled;
    const char* buffer = TheWalk.Buffer.get();
    std::size_t end = TheWalk.Filled;
    if (end > 0 && buffer[end - 1] == '\r')
        --end;
    return LineStartBefore(0, end);
}

// Finds the end-of-file mark, the file's line end, the window and how much of it
// stands as it is written, over what the buffer holds.
void ScanBuffer()
{
    char* buffer = TheWalk.Buffer.get();
    if (!TheWalk.LineEndKnown) {
        if (auto* sub = static_cast<char*>(std::memchr(buffer, SubChar, TheWalk.Filled))) {
            TheWalk.Filled = static_cast<std::size_t>(sub - buffer);
            TheWalk.SourceDone = true;
        }
        const char* found = FindLineEnd(buffer, buffer + TheWalk.Filled);
        if (found != buffer + TheWalk.Filled) {
            TheWalk.LineEndKnown = true;
            TheWalk.Ends = *found == '\n' ? LineEnd::Lf : LineEnd::CrLf;
        } else if (!TheWalk.SourceDone) {
            TheWalk.End = 0;
            return;
        }
    }
    std::size_t odd = NoPlace;
    const char* found = FirstOddByte(buffer, buffer + TheWalk.Filled, TheWalk.Ends);
    if (found != buffer + TheWalk.Filled && *found == SubChar) {
        TheWalk.Filled = static_cast<std::size_t>(found - buffer);
        TheWalk.SourceDone = true;
    } else if (found != buffer + TheWalk.Filled) {
        odd = static_cast<std::size_t>(found - buffer);
        // Only the first odd line end counts; the rest is looked at for a SUB alone.
        if (auto* sub = static_cast<char*>(std::memchr(buffer + odd, SubChar, TheWalk.Filled - odd))) {
            TheWalk.Filled = static_cast<std::size_t>(sub - buffer);
            TheWalk.SourceDone = true;
        }
    }
    TheWalk.End = WindowEnd();
    // A line that ends with a CR alone, or the last line without a line end, does
    // not stand as written either.
    if (TheWalk.End > 0 && buffer[TheWalk.End - 1] != '\n' && (odd == NoPlace || odd > TheWalk.End - 1))
        odd = TheWalk.End - 1;
    TheWalk.AsWrittenTo = TheWalk.End;
    if (odd != NoPlace && odd < TheWalk.End) {
        std::size_t cut = odd;
        while (cut > 0 && buffer[cut - 1] != '\n')
            --cut;
        TheWalk.AsWrittenTo = cut;
        if (TheWalk.FirstOdd == NoOffset)
            TheWalk.FirstOdd = TheWalk.Offset + cut;
    }
}

}  // namespace

// Reads until the buffer is full, or holds the rest of the file.
void FillBuffer()
{
    while (!TheWalk.SourceDone && TheWalk.Filled < TheWalk.Size) {
        CheckInterrupt();
        std::size_t want = std::min(TheWalk.Size - TheWalk.Filled, WalkPieceSize);
        std::size_t got = 0;
        CheckStep(OsRead(WorkFile.Handle, TheWalk.Buffer.get() + TheWalk.Filled, want, got), PlaceRead);
        if (got == 0)
            TheWalk.SourceDone = true;
        TheWalk.Filled += got;
    }
}

// Reads until the buffer holds at least one whole line, or the rest of the text;
// a full buffer without a whole line starts a line that is not held.
void LoadWindow()
{
    FillBuffer();
    ScanBuffer();
    TheWalk.LongLine = TheWalk.End == 0 && !TheWalk.SourceDone;
}

// The first `size` bytes of the buffer are passed by.
void DropFront(std::size_t size)
{
    char* buffer = TheWalk.Buffer.get();
    if (Recording())
        RecordPassedText(TheWalk.Offset, std::string_view(buffer, size));
    std::memmove(buffer, buffer + size, TheWalk.Filled - size);
    TheWalk.Filled -= size;
    TheWalk.Offset += size;
    TheWalk.End = 0;
    TheWalk.Cursor = 0;
}

namespace {

// The line of the buffer that ends before `next`, where a line starts, after 0.
WalkLine LineEndingAt(std::size_t next, bool held)
{
    const char* buffer = TheWalk.Buffer.get();
    std::size_t end = next - 1;
    if (buffer[end] == '\n' && end > 0 && buffer[end - 1] == '\r')
        --end;
    std::size_t start = LineStartBefore(0, end);
    std::string_view text = held ? std::string_view(buffer + start, end - start) : std::string_view();
    return WalkLine{text, TheWalk.Offset + start, TheWalk.Offset + end, TheWalk.Offset + next, held};
}

// Moves on to the next window; false at the end of the text.
bool NextWindow()
{
    if (TheWalk.SourceDone)
        return false;
    // The new file gets the lines of the window while they are still in the cache.
    if (TheWalk.OutOpen && !TheWalk.WriteAtEnd)
        WriteUnchangedTo(TheWalk.Offset + TheWalk.End);
    if (TheWalk.End > 0)
        TheWalk.Before = LineEndingAt(TheWalk.End, false);
    // A diff numbers its lines from the windows passed by, while they are at hand.
    DropFront(TheWalk.End);
    LoadWindow();
    return TheWalk.End > 0 || TheWalk.LongLine;
}

}  // namespace

bool ReachLine(WalkLine& line)
{
    line.Held = true;
    for (;;) {
        if (TheWalk.LongLine) {
            PassLongLine(line);
            return true;
        }
        if (TheWalk.Cursor < TheWalk.End)
            return true;
        if (!NextWindow())
            return false;
    }
}

namespace {

// Reads past the rest of the text.
void PassToTextEnd()
{
    WalkLine line;
    do
        TheWalk.Cursor = TheWalk.End;
    while (ReachLine(line));
}

}  // namespace

void TakeLine(std::size_t at, WalkLine& line)
{
    const char* buffer = TheWalk.Buffer.get();
    const char* found = FindLineEnd(buffer + at, buffer + TheWalk.End);
    std::size_t end = static_cast<std::size_t>(found - buffer);
    std::size_t after = end;
    if (after < TheWalk.End) {
        ++after;
        if (buffer[end] == '\r' && after < TheWalk.End && buffer[after] == '\n')
            ++after;
    }
    line.Text = std::string_view(buffer + at, end - at);
    line.Held = true;
    line.Offset = TheWalk.Offset + at;
    line.TextEnd = TheWalk.Offset + end;
    line.Next = TheWalk.Offset + after;
    TheWalk.Cursor = after;
}

namespace {

// The one line of a text without lines, once.
bool TakeEmptyLine(WalkLine& line)
{
    if (TheWalk.EmptyLineGiven)
        return false;
    TheWalk.EmptyLineGiven = true;
    line = WalkLine{};
    return true;
}

}  // namespace

void NoteChange(const WalkLine& line)
{
    TheWalk.Changed = true;
    if (TheWalk.EmptyText && line.Offset == 0)
        TheWalk.EmptyLineGone = true;
}

void StartWalk()
{
    TheWalk = Walk();
    // A small file gets a buffer of its size, so that a short run touches little memory.
    OsFileInfo info;
    TheWalk.Size = WalkPieceSize;
    if (OsHandleInfo(WorkFile.Handle, info) == 0 && info.Size < WalkPieceSize)
        TheWalk.Size = static_cast<std::size_t>(info.Size) + 64;
    TheWalk.Buffer = std::make_unique_for_overwrite<char[]>(TheWalk.Size);
    LoadWindow();
    if (TheWalk.LongLine && !TheWalk.LineEndKnown)
        LookAheadForLineEnd();
    TheWalk.EmptyText = TheWalk.End == 0 && !TheWalk.LongLine;
}

bool NextWalkLine(WalkLine& line)
{
    if (TheWalk.EmptyText)
        return TakeEmptyLine(line);
    if (!ReachLine(line))
        return false;
    if (line.Held)
        TakeLine(TheWalk.Cursor, line);
    return true;
}

bool WalkLineBefore(const WalkLine& line, WalkLine& before)
{
    if (line.Offset == 0)
        return false;
    if (!line.Held) {
        before = TheWalk.LongBefore;
        return true;
    }
    if (line.Offset == TheWalk.Offset) {
        before = TheWalk.Before;
        return true;
    }
    before = LineEndingAt(static_cast<std::size_t>(line.Offset - TheWalk.Offset), true);
    return true;
}

void ReplaceWalkLine(const WalkLine& line, std::string_view text)
{
    WriteUnchangedTo(line.Offset);
    RecordLine(line.Offset, line.Next, text, TheWalk.Ends);
    WriteNewLine(text);
    TheWalk.WrittenTo = line.Next;
    NoteChange(line);
}

void DropWalkLine(const WalkLine& line)
{
    WriteUnchangedTo(line.Offset);
    RecordChange(line.Offset, line.Next, {});
    TheWalk.WrittenTo = line.Next;
    NoteChange(line);
}

void AddLineBefore(const WalkLine& line, std::string_view text)
{
    WriteUnchangedTo(line.Offset);
    RecordLine(line.Offset, line.Offset, text, TheWalk.Ends);
    WriteNewLine(text);
    TheWalk.Changed = true;
}

void AddLineAfter(const WalkLine& line, std::string_view text)
{
    WriteUnchangedTo(line.Next);
    if (TheWalk.EmptyText && !TheWalk.EmptyLineGone) {
        RecordLine(line.Next, line.Next, {}, TheWalk.Ends);
        WriteNewLine({});
        TheWalk.EmptyLineGone = true;
    }
    RecordLine(line.Next, line.Next, text, TheWalk.Ends);
    WriteNewLine(text);
    TheWalk.Changed = true;
}

void AddLineAtEnd(std::string_view text)
{
    TheWalk.EndLines.emplace_back(text);
    TheWalk.Changed = true;
    TheWalk.EmptyLineGone = true;
    // The text goes out from the pieces as they are read, unless the new file can
    // share the blocks of the file: then only its tail is written, at the end.
    OpenWalkOutput(true);
    TheWalk.WriteAtEnd = ShareHead(std::min(TheWalk.Offset + TheWalk.End, TheWalk.FirstOdd));
}

void FinishWalk()
{
    if (!TheWalk.Changed) {
        CloseFile(WorkFile);
        return;
    }
    PassToTextEnd();
    std::uint64_t textEnd = TheWalk.Offset + TheWalk.End;
    WriteUnchangedTo(textEnd);
    if (Recording())
        RecordPassedText(TheWalk.Offset, std::string_view(TheWalk.Buffer.get(), TheWalk.End));
    if (TheWalk.EmptyText && !TheWalk.EmptyLineGone) {
        RecordLine(textEnd, textEnd, {}, TheWalk.Ends);
        WriteNewLine({});
    }
    for (const std::string& endLine : TheWalk.EndLines) {
        RecordLine(textEnd, textEnd, endLine, TheWalk.Ends);
        WriteNewLine(endLine);
    }
    if (!TheWalk.LineWritten) {
        RecordLine(textEnd, textEnd, {}, TheWalk.Ends);
        WriteNewLine({});
    }
    // What follows an end-of-file mark is not written again.
    RecordTextEnd(textEnd);
    CloseFile(WorkFile);
    TheWalk.OutDone = true;
}

bool TakeNewContents(OsHandle& handle)
{
    handle = NoOsHandle;
    if (!TheWalk.OutDone)
        return false;
    TheWalk.OutDone = false;
    TheWalk.OutOpen = false;
    handle = FinishWriting(TheWalk.Out);
    return true;
}

void EndWalkAtTextEnd()
{
    PassToTextEnd();
    CloseFile(WorkFile);
}

bool TextHasNoLines() { return TheWalk.EmptyText; }

std::uint64_t WalkPlace() { return TheWalk.Offset + TheWalk.Cursor; }

void MarkWalkChanged() { TheWalk.Changed = true; }

OsHandle AbandonWalk()
{
    OsHandle handle = NoOsHandle;
    if (TheWalk.OutOpen) {
        // What the new file holds so far is of no use: it is not written out.
        TheWalk.Out.End = 0;
        handle = FinishWriting(TheWalk.Out);
    }
    CloseFile(WorkFile);
    TheWalk = Walk();
    return handle;
}
