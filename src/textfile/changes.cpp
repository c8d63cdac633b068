#include "textfile/changes.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "log/log.h"
#include "run/exitpath.h"
#include "run/text.h"
#include "textfile/changestate.h"
#include "textfile/scanners.h"

std::vector<Change> Changes;
std::uint64_t TextEnd = NoEnd;
bool Joining = false;
std::vector<Change> Joined;
std::uint64_t FirstSize = 0;

namespace {

bool RecordingOn = false;

// The line ends before places of the previous file, counted in the stretches that
// the edit passed by, at the end of each stretch and at each change in it: the
// line number of a hunk is then counted from a few lines away.
struct LineMark {
    std::uint64_t Offset;
    std::uint64_t Lfs;  // LFs before Offset
};
std::vector<LineMark> LineMarks;
std::size_t MarkedChanges = 0;  // the changes before this one have a mark

constexpr int ContextLines = 3;
constexpr std::size_t WindowSize = 1 << 16;
constexpr std::size_t CountPiece = 1 << 20;
constexpr std::size_t OutputPiece = 1 << 16;

// The previous file, read through a window that follows the place looked at.
OsHandle Previous = NoOsHandle;
std::uint64_t PreviousSize = 0;
std::vector<char> Window;
std::uint64_t WindowFrom = 0;
std::size_t WindowFill = 0;

void ReadPrevious(std::uint64_t at, char* buffer, std::size_t size)
{
    std::size_t got = 0;
    CheckStep(OsReadAt(Previous, at, buffer, size, got), PlaceDiffRead);
    // The previous file is kept as it was: being shorter now is a read error.
    if (got != size)
        RunTimeError(OsErrGeneral, PlaceDiffRead);
}

char ByteAt(std::uint64_t at)
{
    if (at < WindowFrom || at >= WindowFrom + WindowFill) {
        WindowFrom = at - at % WindowSize;
        std::uint64_t left = PreviousSize - WindowFrom;
        WindowFill = left < WindowSize ? static_cast<std::size_t>(left) : WindowSize;
        Window.resize(WindowSize);
        ReadPrevious(WindowFrom, Window.data(), WindowFill);
    }
    return Window[static_cast<std::size_t>(at - WindowFrom)];
}

bool AtLineStart(std::uint64_t at) { return at == 0 || ByteAt(at - 1) == '\n'; }

// Lines are what a patch program takes them for: each ends with a LF, or with
// the end of the file.
std::uint64_t LineStartOf(std::uint64_t at)
{
    while (at > 0 && ByteAt(at - 1) != '\n')
        --at;
    return at;
}

std::uint64_t NextLineStart(std::uint64_t at)
{
    while (at < PreviousSize && ByteAt(at) != '\n')
        ++at;
    return at < PreviousSize ? at + 1 : at;
}

std::uint64_t LfsIn(std::uint64_t from, std::uint64_t to)
{
    std::vector<char> piece;
    std::uint64_t count = 0;
    while (from < to) {
        std::size_t size = to - from < CountPiece ? static_cast<std::size_t>(to - from) : CountPiece;
        piece.resize(size);
        CheckInterrupt();
        ReadPrevious(from, piece.data(), size);
        count += CountLineFeeds(piece.data(), piece.data() + size);
        from += size;
    }
    return count;
}

// The LFs before a place of the previous file, counted from the nearest mark.
std::uint64_t LfsBefore(std::uint64_t at)
{
    auto after = std::upper_bound(LineMarks.begin(), LineMarks.end(), at,
                                  [](std::uint64_t place, const LineMark& mark) { return place < mark.Offset; });
    const LineMark& before = *(after - 1);
    if (after != LineMarks.end() && after->Offset - at < at - before.Offset)
        return after->Lfs - LfsIn(at, after->Offset);
    return before.Lfs + LfsIn(before.Offset, at);
}

// A part of the new file: a stretch of the previous file, or new bytes.
struct Piece {
    bool Kept;
    std::uint64_t From;
    std::uint64_t To;
    std::string Bytes;
};

// Whole lines [From, To) of the previous file, and what the new file has for them.
struct Block {
    std::uint64_t From;
    std::uint64_t To;
    std::vector<Piece> New;
    std::uint64_t OldLines = 0;
    std::uint64_t NewLines = 0;
};

void AddKept(Block& block, std::uint64_t from, std::uint64_t to)
{
    if (from < to)
        block.New.push_back(Piece{true, from, to, {}});
}

bool SameAsPrevious(std::uint64_t at, std::string_view bytes)
{
    for (char c : bytes)
        if (ByteAt(at++) != c)
            return false;
    return true;
}

// Whether the new lines of the block are its old lines, byte for byte.
bool Unchanged(const Block& block)
{
    std::uint64_t size = 0;
    for (const Piece& piece : block.New)
        size += piece.Kept ? piece.To - piece.From : piece.Bytes.size();
    if (size != block.To - block.From)
        return false;
    std::uint64_t at = block.From;
    for (const Piece& piece : block.New) {
        if (piece.Kept) {
            for (std::uint64_t from = piece.From; from < piece.To; ++from, ++at)
                if (from != at && ByteAt(from) != ByteAt(at))
                    return false;
        } else {
            if (!SameAsPrevious(at, piece.Bytes))
                return false;
            at += piece.Bytes.size();
        }
    }
    return true;
}

// The lines a stretch of the previous file holds, its last one counted without a LF.
std::uint64_t LinesIn(std::uint64_t from, std::uint64_t to)
{
    if (from == to)
        return 0;
    return LfsIn(from, to) + (ByteAt(to - 1) != '\n' ? 1 : 0);
}

std::uint64_t NewLinesOf(const Block& block)
{
    std::uint64_t lines = 0;
    char last = '\n';
    for (const Piece& piece : block.New) {
        if (piece.Kept) {
            lines += LfsIn(piece.From, piece.To);
            last = ByteAt(piece.To - 1);
        } else if (!piece.Bytes.empty()) {
            lines += CountLineFeeds(piece.Bytes.data(), piece.Bytes.data() + piece.Bytes.size());
            last = piece.Bytes.back();
        }
    }
    return lines + (last != '\n' ? 1 : 0);
}

// Each change grows to the whole lines it touches; changes that share a line, or
// whose lines follow each other without a line between, make one block.
std::vector<Block> MakeBlocks()
{
    std::vector<Block> blocks;
    std::size_t next = 0;
    while (next < Changes.size()) {
        Block block;
        block.From = LineStartOf(Changes[next].From);
        std::uint64_t at = block.From;  // the previous file is in the block's new lines up to here
        bool wholeLines = true;  // the new lines so far end with a LF
        std::uint64_t to = 0;
        for (;;) {
            Change& change = Changes[next++];
            AddKept(block, at, change.From);
            if (at < change.From)
                wholeLines = ByteAt(change.From - 1) == '\n';
            if (!change.Bytes.empty()) {
                wholeLines = change.Bytes.back() == '\n';
                block.New.push_back(Piece{false, 0, 0, std::move(change.Bytes)});
            }
            at = change.To;
            if (at == PreviousSize || (wholeLines && AtLineStart(at)))
                to = at;
            else
                to = NextLineStart(at);
            if (next == Changes.size() || Changes[next].From > to)
                break;
        }
        AddKept(block, at, to);
        block.To = to;
        if (Unchanged(block))
            continue;
        block.OldLines = LinesIn(block.From, block.To);
        block.NewLines = NewLinesOf(block);
        blocks.push_back(std::move(block));
    }
    return blocks;
}

std::string Output;

void Put(std::string_view bytes)
{
    Output.append(bytes);
    if (Output.size() >= OutputPiece) {
        CheckStep(OsWriteStdout(Output.data(), Output.size()), PlaceDiffWrite);
        Output.clear();
    }
}

// Lines go out with a mark in front; a line without a LF can only be the last
// one of its file, and says so.
bool LineOpen = false;

void PutMarked(char mark, std::string_view bytes)
{
    while (!bytes.empty()) {
        if (!LineOpen) {
            Put(std::string_view(&mark, 1));
            LineOpen = true;
        }
        std::size_t lf = bytes.find('\n');
        std::size_t take = lf == std::string_view::npos ? bytes.size() : lf + 1;
        Put(bytes.substr(0, take));
        if (lf != std::string_view::npos)
            LineOpen = false;
        bytes.remove_prefix(take);
    }
}

void PutPrevious(char mark, std::uint64_t from, std::uint64_t to)
{
    std::vector<char> piece;
    while (from < to) {
        std::size_t size = to - from < CountPiece ? static_cast<std::size_t>(to - from) : CountPiece;
        piece.resize(size);
        ReadPrevious(from, piece.data(), size);
        PutMarked(mark, std::string_view(piece.data(), size));
        from += size;
    }
}

void EndLines()
{
    if (LineOpen)
        Put("\n\\ No newline at end of file\n");
    LineOpen = false;
}

std::string RangeText(std::uint64_t start, std::uint64_t count)
{
    if (count == 1)
        return NumberText(static_cast<long long>(start));
    return NumberText(static_cast<long long>(count == 0 ? start - 1 : start)) + "," +
           NumberText(static_cast<long long>(count));
}

}  // namespace

void StartRecording()
{
    RecordingOn = true;
    Changes.clear();
    TextEnd = NoEnd;
    LineMarks.assign(1, LineMark{0, 0});
    MarkedChanges = 0;
}

bool Recording() { return RecordingOn; }

void ForgetEditChanges()
{
    // The line marks stay: they count the line ends of the same file.
    Changes.clear();
    TextEnd = NoEnd;
    MarkedChanges = 0;
}

void RecordChange(std::uint64_t from, std::uint64_t to, std::string_view bytes)
{
    if (!RecordingOn || (from == to && bytes.empty()))
        return;
    if (!Changes.empty() && Changes.back().To == from) {
        Changes.back().To = to;
        Changes.back().Bytes.append(bytes);
        return;
    }
    Changes.push_back(Change{from, to, std::string(bytes)});
}

void RecordPassedText(std::uint64_t offset, std::string_view text)
{
    if (!RecordingOn || Joining || LineMarks.back().Offset != offset)
        return;
    std::uint64_t end = offset + text.size();
    std::uint64_t lfs = LineMarks.back().Lfs;
    const char* counted = text.data();
    for (; MarkedChanges < Changes.size() && Changes[MarkedChanges].From < end; ++MarkedChanges) {
        if (Changes[MarkedChanges].From < offset)
            continue;
        const char* place = text.data() + (Changes[MarkedChanges].From - offset);
        lfs += CountLineFeeds(counted, place);
        counted = place;
        LineMarks.push_back(LineMark{Changes[MarkedChanges].From, lfs});
    }
    lfs += CountLineFeeds(counted, text.data() + text.size());
    LineMarks.push_back(LineMark{end, lfs});
}

void RecordTextEnd(std::uint64_t textEnd)
{
    if (RecordingOn)
        TextEnd = textEnd;
}

void RecordLine(std::uint64_t from, std::uint64_t to, std::string_view text, LineEnd lineEnd)
{
    if (!RecordingOn)
        return;
    std::string bytes(text);
    bytes += lineEnd == LineEnd::Lf ? "\n" : "\r\n";
    RecordChange(from, to, bytes);
}

void RecordLineEnds(std::uint64_t offset, const char* text, const char* end, LineEnd lineEnd)
{
    if (!RecordingOn)
        return;
    std::string_view wanted = lineEnd == LineEnd::Lf ? std::string_view("\n") : std::string_view("\r\n");
    auto place = [&](const char* at) { return offset + static_cast<std::uint64_t>(at - text); };
    for (const char* at = text; at < end;) {
        const char* found = FindLineEnd(at, end);
        if (found == end) {
            RecordChange(place(end), place(end), wanted);
            break;
        }
        const char* after = found + 1;
        if (*found == '\r' && after < end && *after == '\n')
            ++after;
        if (std::string_view(found, static_cast<std::size_t>(after - found)) != wanted)
            RecordChange(place(found), place(after), wanted);
        at = after;
    }
}

void WriteDiff(OsHandle previous, const std::string& name)
{
    if (Joining) {
        Changes = std::move(Joined);
        TextEnd = NoEnd;
        Joining = false;
    }
    Previous = previous;
    OsFileInfo info;
    CheckStep(OsHandleInfo(previous, info), PlaceDiffRead);
    PreviousSize = info.Size;
    WindowFill = 0;
    if (TextEnd < PreviousSize)
        RecordChange(TextEnd, PreviousSize, {});
    std::vector<Block> blocks = MakeBlocks();
    if (blocks.empty())
        return;
    Put("--- " + name + "\n+++ " + name + "\n");
    long long shift = 0;  // lines the new file has more than the previous one, so far
    for (std::size_t first = 0; first < blocks.size();) {
        // A hunk: blocks whose context lines touch or overlap.
        std::uint64_t from = blocks[first].From;
        for (int i = 0; i < ContextLines && from > 0; ++i)
            from = LineStartOf(from - 1);
        std::size_t last = first;
        std::uint64_t to = 0;
        for (;;) {
            to = blocks[last].To;
            for (int i = 0; i < ContextLines && to < PreviousSize; ++i)
                to = NextLineStart(to);
            if (last + 1 == blocks.size())
                break;
            std::uint64_t nextFrom = blocks[last + 1].From;
            for (int i = 0; i < ContextLines && nextFrom > 0; ++i)
                nextFrom = LineStartOf(nextFrom - 1);
            if (nextFrom > to)
                break;
            ++last;
        }
        std::uint64_t linesBefore = LfsBefore(from);
        std::uint64_t oldCount = LinesIn(from, to);
        std::uint64_t newCount = oldCount;
        for (std::size_t b = first; b <= last; ++b)
            newCount = newCount - blocks[b].OldLines + blocks[b].NewLines;
        std::uint64_t oldStart = linesBefore + 1;
        auto newStart = static_cast<std::uint64_t>(static_cast<long long>(oldStart) + shift);
        Put("@@ -" + RangeText(oldStart, oldCount) + " +" + RangeText(newStart, newCount) + " @@\n");
        std::uint64_t at = from;
        for (std::size_t b = first; b <= last; ++b) {
            const Block& block = blocks[b];
            PutPrevious(' ', at, block.From);
            EndLines();
            PutPrevious('-', block.From, block.To);
            EndLines();
            for (const Piece& piece : block.New) {
                if (piece.Kept)
                    PutPrevious('+', piece.From, piece.To);
                else
                    PutMarked('+', piece.Bytes);
            }
            EndLines();
            at = block.To;
            shift += static_cast<long long>(block.NewLines) - static_cast<long long>(block.OldLines);
        }
        PutPrevious(' ', at, to);
        EndLines();
        first = last + 1;
    }
    CheckStep(OsWriteStdout(Output.data(), Output.size()), PlaceDiffWrite);
    Output.clear();
}
