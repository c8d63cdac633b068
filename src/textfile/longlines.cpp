// The lines of the one pass that are longer than its piece (linewalk.h): they are
// not held, and the walk reads past them to their end, keeping only the piece in
// hand. They are compared, searched and copied by reading them again by offset, a
// piece at a time.
#include <algorithm>
#include <cstring>
#include <vector>

#include "run/exitpath.h"
#include "textfile/changes.h"
#include "textfile/matching.h"
#include "textfile/walkstate.h"

// The first line does not fit in the buffer: the file's line end is that of the
// first line end after it, looked for by offset, up to a SUB.
void LookAheadForLineEnd()
{
    std::vector<char> piece(WalkPieceSize);
    std::uint64_t at = TheWalk.Offset + TheWalk.Filled;
    TheWalk.LineEndKnown = true;
    for (;;) {
        CheckInterrupt();
        std::size_t got = 0;
        CheckStep(OsReadAt(WorkFile.Handle, at, piece.data(), piece.size(), got), PlaceRead);
        const char* end = piece.data() + got;
        const char* found = FindLineEnd(piece.data(), end);
        const char* sub = static_cast<const char*>(std::memchr(piece.data(), SubChar, got));
        if (sub != nullptr && sub < found)
            return;
        if (found != end) {
            TheWalk.Ends = *found == '\n' ? LineEnd::Lf : LineEnd::CrLf;
            return;
        }
        if (got == 0)
            return;
        at += got;
    }
}

// The line at Buffer[0] does not fit in the buffer: the walk reads on to its end,
// keeping only what is left of the piece in hand, and then stands after it.
void PassLongLine(WalkLine& line)
{
    char* buffer = TheWalk.Buffer.get();
    line = WalkLine{};
    line.Held = false;
    line.Offset = TheWalk.Offset;
    TheWalk.LongBefore = TheWalk.Before;
    std::size_t end = 0;
    for (;;) {
        end = static_cast<std::size_t>(FindLineEnd(buffer, buffer + TheWalk.Filled) - buffer);
        // A CR as the last byte read may be the first half of a CR LF.
        bool crAtEdge = end + 1 == TheWalk.Filled && buffer[end] == '\r' && !TheWalk.SourceDone;
        if ((end < TheWalk.Filled && !crAtEdge) || TheWalk.SourceDone)
            break;
        DropFront(end);
        std::size_t from = TheWalk.Filled;
        FillBuffer();
        if (auto* sub = static_cast<char*>(std::memchr(buffer + from, SubChar, TheWalk.Filled - from))) {
            TheWalk.Filled = static_cast<std::size_t>(sub - buffer);
            TheWalk.SourceDone = true;
        }
    }
    std::size_t after = end;
    if (end < TheWalk.Filled) {
        ++after;
        if (buffer[end] == '\r' && after < TheWalk.Filled && buffer[after] == '\n')
            ++after;
    }
    line.TextEnd = TheWalk.Offset + end;
    line.Next = TheWalk.Offset + after;
    // A line without the file's own line end does not stand as it is written.
    bool asWritten = TheWalk.Ends == LineEnd::Lf ? after == end + 1 && buffer[end] == '\n' : after == end + 2;
    if (!asWritten && TheWalk.FirstOdd == NoOffset)
        TheWalk.FirstOdd = line.Offset;
    DropFront(after);
    TheWalk.Before = line;
    TheWalk.LongLine = false;
    LoadWindow();
}

// Compares a line that is not held, reading it again a piece at a time.
bool MatchByPieces(const WalkLine& line, PieceMatch& match)
{
    std::vector<char> piece(std::min<std::uint64_t>(WalkPieceSize, line.TextEnd - line.Offset));
    for (std::uint64_t at = line.Offset; at < line.TextEnd && !PieceMatchSettled(match);) {
        CheckInterrupt();
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), line.TextEnd - at));
        std::size_t got = 0;
        CheckStep(OsReadAt(WorkFile.Handle, at, piece.data(), want, got), PlaceRead);
        if (got == 0)
            RunTimeError(OsErrGeneral, PlaceRead);  // the file is shorter than it was
        FeedPieceMatch(match, std::string_view(piece.data(), got));
        at += got;
    }
    return PieceMatchResult(match);
}

bool SearchByPieces(const WalkLine& line, const TextSearch& search, std::uint64_t& at)
{
    PieceMatch match;
    StartPieceMatch(match, search.Text, search.Fold ? CompareMode::SI : CompareMode::SC, true);
    if (!MatchByPieces(line, match))
        return false;
    at = match.Found;
    return true;
}

bool WalkLineMatches(const LineTest& test, const WalkLine& line)
{
    if (line.Held)
        return LineMatches(test, line.Text);
    // A line that keeps its blanks and is longer than the search text is not equal to it.
    bool keepsBlanks = test.Mode == CompareMode::SC || test.Mode == CompareMode::SI;
    if (!test.Partial && keepsBlanks && line.TextEnd - line.Offset != test.Search.size())
        return false;
    PieceMatch match;
    StartPieceMatch(match, test.Search, test.Mode, test.Partial);
    return MatchByPieces(line, match);
}

bool WalkLineHolds(const TextSearch& search, const WalkLine& line)
{
    if (line.Held) {
        const char* end = line.Text.data() + line.Text.size();
        return FindSearchText(search, line.Text.data(), end) != end;
    }
    std::uint64_t at = 0;
    return SearchByPieces(line, search, at);
}

void ChangeInWalkLine(const WalkLine& line, std::uint64_t at, std::size_t size, std::string_view text)
{
    if (line.Held) {
        auto place = static_cast<std::size_t>(at);
        std::string joined(line.Text.substr(0, place));
        joined += text;
        joined += line.Text.substr(place + size);
        ReplaceWalkLine(line, joined);
        return;
    }
    // Only the changed bytes and the line end are recorded, and the rest of the
    // line is copied from the file.
    WriteUnchangedTo(line.Offset);
    std::uint64_t from = line.Offset + at;
    RecordChange(from, from + size, text);
    RecordLine(line.TextEnd, line.Next, {}, TheWalk.Ends);
    WriteOriginal(line.Offset, from);
    WriteBytes(TheWalk.Out, text);
    WriteOriginal(from + size, line.TextEnd);
    WriteNewLine({});
    TheWalk.WrittenTo = line.Next;
    NoteChange(line);
}
