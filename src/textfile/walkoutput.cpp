#include "textfile/walkstate.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "run/exitpath.h"
#include "textfile/changes.h"

namespace {

constexpr std::size_t DirectWrite = 64 << 10;  // stretches from this size on are written without a copy
constexpr std::uint64_t WriteBackStretch = 8 << 20;  // how much is written between starts of the write-back

void Wrote(std::uint64_t size)
{
    TheWalk.OutBytes += size;
    if (TheWalk.OutBytes - TheWalk.WriteBackFrom >= WriteBackStretch) {
        // On a disk the flush at the end then waits only for the last stretch.
        FlushFile(TheWalk.Out);
        if (!TheWalk.Out.Discard)
            OsStartWriteBack(TheWalk.Out.Handle, TheWalk.WriteBackFrom, 0);
        TheWalk.WriteBackFrom = TheWalk.OutBytes;
    }
}

// Lines of the window, [from, to) of the buffer.
void WriteWindow(std::size_t from, std::size_t to)
{
    const char* buffer = TheWalk.Buffer.get();
    std::size_t asWritten = TheWalk.AsWrittenTo < from ? from : (TheWalk.AsWrittenTo > to ? to : TheWalk.AsWrittenTo);
    if (asWritten - from >= DirectWrite) {
        // Straight from the piece, without a copy into the write buffer.
        WriteStraight(TheWalk.Out, std::string_view(buffer + from, asWritten - from));
    } else if (asWritten > from) {
        WriteBytes(TheWalk.Out, std::string_view(buffer + from, asWritten - from));
    }
    if (to > asWritten) {
        RecordLineEnds(TheWalk.Offset + asWritten, buffer + asWritten, buffer + to, TheWalk.Ends);
        WriteTextAsLines(TheWalk.Out, buffer + asWritten, buffer + to);
    }
    Wrote(to - from);
}

// Lines of the file before the window, [from, to), read again by the handle: they
// are still in the system's cache. Those that stand as they are written go out as
// they are read. (A copy of them by the system, from file to file, measured no
// faster than this on tmpfs and ext4, so it is not used.) A line longer than the
// piece goes out a piece at a time.
void WriteFromFile(std::uint64_t from, std::uint64_t to)
{
    std::vector<char> back(WalkPieceSize < 2 ? 2 : WalkPieceSize);
    std::size_t have = 0;
    while (from < to) {
        CheckInterrupt();
        std::uint64_t left = to - from - have;
        std::size_t want = back.size() - have < left ? back.size() - have : static_cast<std::size_t>(left);
        std::size_t got = 0;
        CheckStep(OsReadAt(WorkFile.Handle, from + have, back.data() + have, want, got), PlaceRead);
        if (got == 0)
            RunTimeError(OsErrGeneral, PlaceRead);  // the file is shorter than it was
        have += got;
        std::size_t cut = have;
        if (from + have < to) {
            if (back[cut - 1] == '\r')
                --cut;
            while (cut > 0 && !IsLineEnd(back[cut - 1]))
                --cut;
            if (cut == 0 && have == back.size()) {
                // Inside a line: no line end up to a CR at the end, which may be the
                // first half of a CR LF.
                cut = back[have - 1] == '\r' ? have - 1 : have;
                WriteStraight(TheWalk.Out, std::string_view(back.data(), cut));
                Wrote(cut);
                std::memmove(back.data(), back.data() + cut, have - cut);
                have -= cut;
                from += cut;
                continue;
            }
        }
        if (cut == 0)
            continue;
        if (from + cut <= TheWalk.FirstOdd) {
            WriteStraight(TheWalk.Out, std::string_view(back.data(), cut));
        } else {
            RecordLineEnds(from, back.data(), back.data() + cut, TheWalk.Ends);
            WriteTextAsLines(TheWalk.Out, back.data(), back.data() + cut);
        }
        Wrote(cut);
        std::memmove(back.data(), back.data() + cut, have - cut);
        have -= cut;
        from += cut;
    }
}

}  // namespace

void WriteNewLine(std::string_view text)
{
    WriteTextLine(TheWalk.Out, text);
    TheWalk.LineWritten = true;
    Wrote(text.size() + 2);
}

void OpenWalkOutput(bool appending)
{
    if (TheWalk.OutOpen)
        return;
    OpenNewContents(TheWalk.Out, TheWalk.Ends, appending);
    TheWalk.OutOpen = true;
}

bool ShareHead(std::uint64_t limit)
{
    OpenWalkOutput();
    std::uint64_t at = TheWalk.SharedTo;
    if (TheWalk.Sharing && !TheWalk.Out.Discard && TheWalk.OutBytes == at && TheWalk.WrittenTo == at && limit > at) {
        std::uint64_t shared = 0;
        // Refused, the new file is written as it would be without sharing.
        if (OsShareBlocks(WorkFile.Handle, TheWalk.Out.Handle, at, limit - at, shared) != 0)
            TheWalk.Sharing = false;
        TheWalk.SharedTo += shared;
        TheWalk.WrittenTo += shared;
        TheWalk.OutBytes += shared;
        TheWalk.WriteBackFrom = TheWalk.OutBytes;
        // Shared lines are lines of the new file: no empty line stands in for them.
        if (shared > 0)
            TheWalk.LineWritten = true;
    }
    return TheWalk.SharedTo > 0;
}

void WriteUnchangedTo(std::uint64_t to)
{
    OpenWalkOutput();
    // The blocks before the first byte that changes are shared where they can be.
    ShareHead(std::min(to, TheWalk.FirstOdd));
    std::uint64_t from = TheWalk.WrittenTo;
    if (from >= to)
        return;
    if (from < TheWalk.Offset) {
        std::uint64_t before = to < TheWalk.Offset ? to : TheWalk.Offset;
        WriteFromFile(from, before);
        from = before;
    }
    if (from < to)
        WriteWindow(static_cast<std::size_t>(from - TheWalk.Offset), static_cast<std::size_t>(to - TheWalk.Offset));
    TheWalk.WrittenTo = to;
    TheWalk.LineWritten = true;
}

void WriteOriginal(std::uint64_t from, std::uint64_t to)
{
    std::vector<char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(WalkPieceSize, to - from)));
    while (from < to) {
        CheckInterrupt();
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), to - from));
        std::size_t got = 0;
        CheckStep(OsReadAt(WorkFile.Handle, from, piece.data(), want, got), PlaceRead);
        if (got == 0)
            RunTimeError(OsErrGeneral, PlaceRead);  // the file is shorter than it was
        WriteStraight(TheWalk.Out, std::string_view(piece.data(), got));
        Wrote(got);
        from += got;
    }
}
