#include "textfile/linewalk.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "driver/runstate.h"
#include "log/log.h"
#include "textfile/changes.h"
#include "textfile/failure.h"

namespace {

constexpr std::size_t PieceSize = 1 << 20;
constexpr std::size_t DirectWrite = 64 << 10;  // stretches from this size on are written without a copy
constexpr std::uint64_t WriteBackStretch = 8 << 20;  // how much is written between starts of the write-back
constexpr std::size_t NoPlace = static_cast<std::size_t>(-1);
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
    bool Changed = false;
    bool LineWritten = false;
    std::uint64_t WrittenTo = 0;  // the text before this offset is written (or replaced)
    bool HasEndLine = false;
    std::string EndLine;
    std::uint64_t OutBytes = 0;
    std::uint64_t WriteBackFrom = 0;
};

Walk W;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The first byte of [from, end) that is a SUB or makes a line end other than the
// file's own: with CR LF, a LF without a CR before it or a byte after a CR that is
// no LF; with LF, any CR. The byte before from counts as no CR. The end-of-file mark
// and the line ends are looked at in this one pass.
const char* FirstOddByte(const char* from, const char* end, LineEnd ends)
{
    const char* at = from;
    if (ends == LineEnd::CrLf) {
        if (at < end && (*at == '\n' || *at == SubChar))
            return at;
        if (at < end)
            ++at;
    }
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i sub = _mm_set1_epi8(SubChar);
    if (ends == LineEnd::CrLf) {
        while (end - at >= 16) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
            __m128i odd = _mm_or_si128(_mm_xor_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(before, cr)),
                                       _mm_cmpeq_epi8(block, sub));
            if (auto bits = static_cast<unsigned>(_mm_movemask_epi8(odd)))
                return at + std::countr_zero(bits);
            at += 16;
        }
    } else {
        while (end - at >= 16) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            __m128i odd = _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, sub));
            if (auto bits = static_cast<unsigned>(_mm_movemask_epi8(odd)))
                return at + std::countr_zero(bits);
            at += 16;
        }
    }
#endif
    for (; at < end; ++at) {
        if (*at == SubChar)
            return at;
        if (ends == LineEnd::CrLf ? (*at == '\n') != (at[-1] == '\r') : *at == '\r')
            return at;
    }
    return end;
}

// Where the line that holds the byte at `at` starts, not before from.
std::size_t LineStartBefore(std::size_t from, std::size_t at)
{
    const char* buffer = W.Buffer.get();
    while (at > from && !IsLineEnd(buffer[at - 1]))
        --at;
    return at;
}

// The window ends after the last line end that is known whole: a CR as the last
// byte read may be the first half of a CR LF.
std::size_t WindowEnd()
{
    if (W.SourceDone)
        return W.Filled;
    const char* buffer = W.Buffer.get();
    std::size_t end = W.Filled;
    if (end > 0 && buffer[end - 1] == '\r')
        --end;
    return LineStartBefore(0, end);
}

// Finds the end-of-file mark, the file's line end, the window and how much of it
// stands as it is written, over what the buffer holds.
void ScanBuffer()
{
    char* buffer = W.Buffer.get();
    if (!W.LineEndKnown) {
        if (auto* sub = static_cast<char*>(std::memchr(buffer, SubChar, W.Filled))) {
            W.Filled = static_cast<std::size_t>(sub - buffer);
            W.SourceDone = true;
        }
        const char* found = FindLineEnd(buffer, buffer + W.Filled);
        if (found != buffer + W.Filled) {
            W.LineEndKnown = true;
            W.Ends = *found == '\n' ? LineEnd::Lf : LineEnd::CrLf;
        } else if (!W.SourceDone) {
            W.End = 0;
            return;
        }
    }
    std::size_t odd = NoPlace;
    const char* found = FirstOddByte(buffer, buffer + W.Filled, W.Ends);
    if (found != buffer + W.Filled && *found == SubChar) {
        W.Filled = static_cast<std::size_t>(found - buffer);
        W.SourceDone = true;
    } else if (found != buffer + W.Filled) {
        odd = static_cast<std::size_t>(found - buffer);
        // Only the first odd line end counts; the rest is looked at for a SUB alone.
        if (auto* sub = static_cast<char*>(std::memchr(buffer + odd, SubChar, W.Filled - odd))) {
            W.Filled = static_cast<std::size_t>(sub - buffer);
            W.SourceDone = true;
        }
    }
    W.End = WindowEnd();
    // A line that ends with a CR alone, or the last line without a line end, does
    // not stand as written either.
    if (W.End > 0 && buffer[W.End - 1] != '\n' && (odd == NoPlace || odd > W.End - 1))
        odd = W.End - 1;
    W.AsWrittenTo = W.End;
    if (odd != NoPlace && odd < W.End) {
        std::size_t cut = odd;
        while (cut > 0 && buffer[cut - 1] != '\n')
            --cut;
        W.AsWrittenTo = cut;
        if (W.FirstOdd == NoOffset)
            W.FirstOdd = W.Offset + cut;
    }
}

// Reads until the buffer holds at least one whole line, or the rest of the text.
void LoadWindow()
{
    for (;;) {
        if (W.Filled == W.Size) {
            // A line longer than the buffer: the buffer grows to hold it.
            std::size_t size = W.Size * 2;
            auto larger = std::make_unique_for_overwrite<char[]>(size);
            std::memcpy(larger.get(), W.Buffer.get(), W.Filled);
            W.Buffer = std::move(larger);
            W.Size = size;
        }
        while (!W.SourceDone && W.Filled < W.Size) {
            // At most a piece a read, so that a grown buffer still looks for an
            // interruption once a MiB.
            CheckInterrupt();
            std::size_t want = std::min(W.Size - W.Filled, PieceSize);
            std::size_t got = 0;
            CheckStep(OsRead(WorkFile.Handle, W.Buffer.get() + W.Filled, want, got), PlaceRead);
            if (got == 0)
                W.SourceDone = true;
            W.Filled += got;
        }
        ScanBuffer();
        if (W.End > 0 || W.SourceDone)
            return;
    }
}

void Wrote(std::uint64_t size)
{
    W.OutBytes += size;
    if (W.OutBytes - W.WriteBackFrom >= WriteBackStretch) {
        // On a disk the flush at the end then waits only for the last stretch.
        FlushFile(W.Out);
        if (!W.Out.Discard)
            OsStartWriteBack(W.Out.Handle, W.WriteBackFrom, 0);
        W.WriteBackFrom = W.OutBytes;
    }
}

void PutLine(std::string_view text)
{
    WriteTextLine(W.Out, text);
    W.LineWritten = true;
    Wrote(text.size() + 2);
}

void OpenNewFile()
{
    if (W.OutOpen)
        return;
    if (!OpenForWrite(W.Out, TargetPath))
        EndEditFailed("TALVORN: Error opening file for output. Filename = " + FileName);
    W.Out.WriteEnd = W.Ends;
    W.OutOpen = true;
}

// Lines of the window, [from, to) of the buffer.
void WriteWindow(std::size_t from, std::size_t to)
{
    const char* buffer = W.Buffer.get();
    std::size_t asWritten = W.AsWrittenTo < from ? from : (W.AsWrittenTo > to ? to : W.AsWrittenTo);
    if (asWritten - from >= DirectWrite) {
        // Straight from the piece, without a copy into the write buffer.
        WriteStraight(W.Out, std::string_view(buffer + from, asWritten - from));
    } else if (asWritten > from) {
        WriteBytes(W.Out, std::string_view(buffer + from, asWritten - from));
    }
    if (to > asWritten) {
        RecordLineEnds(W.Offset + asWritten, buffer + asWritten, buffer + to, W.Ends);
        WriteTextAsLines(W.Out, buffer + asWritten, buffer + to);
    }
    Wrote(to - from);
}

// Lines of the file before the window, [from, to), read again by the handle: they
// are still in the system's cache. Those that stand as they are written go out as
// they are read. (A copy of them by the system, from file to file, measured no
// faster than this on tmpfs and ext4, so it is not used.)
void WriteFromFile(std::uint64_t from, std::uint64_t to)
{
    std::vector<char> back(PieceSize);
    std::size_t have = 0;
    while (from < to) {
        CheckInterrupt();
        if (have == back.size())
            back.resize(back.size() * 2);
        std::uint64_t left = to - from - have;
        std::size_t want = back.size() - have < left ? back.size() - have : static_cast<std::size_t>(left);
        want = std::min(want, PieceSize);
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
        }
        if (cut == 0)
            continue;
        if (from + cut <= W.FirstOdd) {
            WriteStraight(W.Out, std::string_view(back.data(), cut));
        } else {
            RecordLineEnds(from, back.data(), back.data() + cut, W.Ends);
            WriteTextAsLines(W.Out, back.data(), back.data() + cut);
        }
        Wrote(cut);
        std::memmove(back.data(), back.data() + cut, have - cut);
        have -= cut;
        from += cut;
    }
}

// The unchanged lines from where the new file stands up to `to` (a line start).
void WriteUnchanged(std::uint64_t to)
{
    OpenNewFile();
    std::uint64_t from = W.WrittenTo;
    if (from >= to)
        return;
    if (from < W.Offset) {
        std::uint64_t before = to < W.Offset ? to : W.Offset;
        WriteFromFile(from, before);
        from = before;
    }
    if (from < to)
        WriteWindow(static_cast<std::size_t>(from - W.Offset), static_cast<std::size_t>(to - W.Offset));
    W.WrittenTo = to;
    W.LineWritten = true;
}

// Moves on to the next window; false at the end of the text.
bool NextWindow()
{
    if (W.SourceDone)
        return false;
    char* buffer = W.Buffer.get();
    // The new file gets the lines of the window while they are still in the cache.
    if (W.OutOpen)
        WriteUnchanged(W.Offset + W.End);
    if (W.KeepBefore && W.End > 0) {
        std::size_t end = W.End - 1;
        if (buffer[end] == '\n' && end > 0 && buffer[end - 1] == '\r')
            --end;
        std::size_t start = LineStartBefore(0, end);
        W.LastLine.assign(buffer + start, end - start);
    }
    // A diff numbers its lines from the windows passed by, while they are at hand.
    if (Recording())
        RecordPassedText(W.Offset, std::string_view(buffer, W.End));
    std::memmove(buffer, buffer + W.End, W.Filled - W.End);
    W.Filled -= W.End;
    W.Offset += W.End;
    W.End = 0;
    W.Cursor = 0;
    LoadWindow();
    return W.End > 0;
}

// The line that starts at `at` in the window; the cursor moves behind it.
void TakeLine(std::size_t at, WalkLine& line)
{
    const char* buffer = W.Buffer.get();
    const char* found = FindLineEnd(buffer + at, buffer + W.End);
    std::size_t end = static_cast<std::size_t>(found - buffer);
    std::size_t after = end;
    if (after < W.End) {
        ++after;
        if (buffer[end] == '\r' && after < W.End && buffer[after] == '\n')
            ++after;
    }
    line.Text = std::string_view(buffer + at, end - at);
    line.Offset = W.Offset + at;
    line.Next = W.Offset + after;
    W.Cursor = after;
}

// The one line of a text without lines, once.
bool TakeEmptyLine(WalkLine& line)
{
    if (W.EmptyLineGiven)
        return false;
    W.EmptyLineGiven = true;
    line = WalkLine{};
    return true;
}

void NoteChange(const WalkLine& line)
{
    W.Changed = true;
    if (W.EmptyText && line.Offset == 0)
        W.EmptyLineGone = true;
}

}  // namespace

void StartWalk(bool keepLineBefore)
{
    W = Walk();
    W.KeepBefore = keepLineBefore;
    // A small file gets a buffer of its size, so that a short run touches little memory.
    OsFileInfo info;
    W.Size = PieceSize;
    if (OsHandleInfo(WorkFile.Handle, info) == 0 && info.Size < PieceSize)
        W.Size = static_cast<std::size_t>(info.Size) + 64;
    W.Buffer = std::make_unique_for_overwrite<char[]>(W.Size);
    LoadWindow();
    W.EmptyText = W.End == 0;
}

LineEnd WalkLineEnd() { return W.Ends; }

bool NextWalkLine(WalkLine& line)
{
    if (W.EmptyText)
        return TakeEmptyLine(line);
    while (W.Cursor == W.End)
        if (!NextWindow())
            return false;
    TakeLine(W.Cursor, line);
    return true;
}

bool NextMatchingLine(LineTest& test, WalkLine& line)
{
    if (test.Need == LineNeed::Nothing || W.EmptyText) {
        while (NextWalkLine(line))
            if (LineMatches(test, line.Text))
                return true;
        return false;
    }
    if (!test.Tuned) {
        TuneLineTest(test, W.Buffer.get(), W.Buffer.get() + W.End);
        test.Tuned = true;
    }
    // Only the lines that hold what a matching line must hold are compared.
    for (;;) {
        while (W.Cursor == W.End)
            if (!NextWindow())
                return false;
        const char* buffer = W.Buffer.get();
        const char* found = FindLineNeed(test, buffer + W.Cursor, buffer + W.End);
        if (found == buffer + W.End) {
            W.Cursor = W.End;
            continue;
        }
        TakeLine(LineStartBefore(W.Cursor, static_cast<std::size_t>(found - buffer)), line);
        if (LineMatches(test, line.Text))
            return true;
    }
}

bool NextLineWithText(TextSearch& search, WalkLine& line, std::size_t& at)
{
    // Each occurrence lies inside one line, and the first one after the lines
    // already looked at is the first one of its line.
    bool canOccur = search.Text.find_first_of("\r\n") == std::string::npos;
    if (!search.Tuned) {
        TuneSearch(search, W.Buffer.get(), W.Buffer.get() + W.End);
        search.Tuned = true;
    }
    for (;;) {
        while (W.Cursor == W.End)
            if (!NextWindow())
                return false;
        const char* buffer = W.Buffer.get();
        const char* found = canOccur ? FindSearchText(search, buffer + W.Cursor, buffer + W.End) : buffer + W.End;
        if (found == buffer + W.End) {
            W.Cursor = W.End;
            continue;
        }
        auto place = static_cast<std::size_t>(found - buffer);
        std::size_t start = LineStartBefore(W.Cursor, place);
        at = place - start;
        TakeLine(start, line);
        return true;
    }
}

bool WalkLineBefore(const WalkLine& line, std::string& before)
{
    if (line.Offset == 0)
        return false;
    if (line.Offset == W.Offset) {
        before = W.LastLine;
        return true;
    }
    const char* buffer = W.Buffer.get();
    auto end = static_cast<std::size_t>(line.Offset - W.Offset) - 1;
    if (buffer[end] == '\n' && end > 0 && buffer[end - 1] == '\r')
        --end;
    std::size_t start = LineStartBefore(0, end);
    before.assign(buffer + start, end - start);
    return true;
}

void ReplaceWalkLine(const WalkLine& line, std::string_view text)
{
    WriteUnchanged(line.Offset);
    RecordLine(line.Offset, line.Next, text, W.Ends);
    PutLine(text);
    W.WrittenTo = line.Next;
    NoteChange(line);
}

void DropWalkLine(const WalkLine& line)
{
    WriteUnchanged(line.Offset);
    RecordChange(line.Offset, line.Next, {});
    W.WrittenTo = line.Next;
    NoteChange(line);
}

void AddLineBefore(const WalkLine& line, std::string_view text)
{
    WriteUnchanged(line.Offset);
    RecordLine(line.Offset, line.Offset, text, W.Ends);
    PutLine(text);
    W.Changed = true;
}

void AddLineAfter(const WalkLine& line, std::string_view text)
{
    WriteUnchanged(line.Next);
    if (W.EmptyText && !W.EmptyLineGone) {
        RecordLine(line.Next, line.Next, {}, W.Ends);
        PutLine({});
        W.EmptyLineGone = true;
    }
    RecordLine(line.Next, line.Next, text, W.Ends);
    PutLine(text);
    W.Changed = true;
}

void AddLineAtEnd(std::string_view text)
{
    W.EndLine.assign(text);
    W.HasEndLine = true;
    W.Changed = true;
    W.EmptyLineGone = true;
    // The text goes out from the pieces as they are read.
    OpenNewFile();
}

void FinishWalk()
{
    if (!W.Changed) {
        CloseFile(WorkFile);
        return;
    }
    W.Cursor = W.End;
    while (NextWindow())
        W.Cursor = W.End;
    std::uint64_t textEnd = W.Offset + W.End;
    WriteUnchanged(textEnd);
    if (Recording())
        RecordPassedText(W.Offset, std::string_view(W.Buffer.get(), W.End));
    if (W.EmptyText && !W.EmptyLineGone) {
        RecordLine(textEnd, textEnd, {}, W.Ends);
        PutLine({});
    }
    if (W.HasEndLine) {
        RecordLine(textEnd, textEnd, W.EndLine, W.Ends);
        PutLine(W.EndLine);
    }
    if (!W.LineWritten) {
        RecordLine(textEnd, textEnd, {}, W.Ends);
        PutLine({});
    }
    // What follows an end-of-file mark is not written again.
    RecordTextEnd(textEnd);
    CloseFile(WorkFile);
    CommitFile(W.Out, true);
    W.OutOpen = false;
    FileUnchanged = false;
}

void EndWalkAtTextEnd()
{
    W.Cursor = W.End;
    while (NextWindow())
        W.Cursor = W.End;
    CloseFile(WorkFile);
}
