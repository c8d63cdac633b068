/*
 * Gathers output in a buffer that grows to 1 MiB and hands it to the system when full, on request
 * or on closing. StartWriting makes a file ready for the write functions, which share Buffer and
 * End; FinishWriting or CloseFile ends the writing, and both flush first. A discarding file takes
 * the same path but drops its bytes.
 */
#include "textfile/textfile.h"

#include <cstdint>
#include <algorithm>
#include <cstring>

#include "log/log.h"
#include "run/exitpath.h"
#include "run/runstate.h"
#include "run/saferewrite.h"

TextFile WorkFile;

namespace {

constexpr std::size_t BufferSize = 1 << 20;

}  // namespace

bool OpenForReadFrom(TextFile& file, OsHandle original, const std::string& path)
{
    file.Path = path;
    file.State = FileState::Closed;
    if (OsReopenRead(original, file.Handle) != 0)
        return false;
    file.State = FileState::Reading;
    return true;
}

void StartWriting(TextFile& file, OsHandle handle)
{
    file.Path.clear();
    file.Handle = handle;
    file.Discard = handle == NoOsHandle;
    file.State = FileState::Writing;
    // The buffer grows with what is written, up to its full size.
    file.End = 0;
}

OsHandle FinishWriting(TextFile& file)
{
    FlushFile(file);
    file.State = FileState::Closed;
    OsHandle handle = file.Handle;
    file.Handle = NoOsHandle;
    return handle;
}

void FlushFile(TextFile& file)
{
    // Dropping the bytes here also ends the call at the next test, so OsWrite never gets
    // NoOsHandle.
    if (file.Discard)
        file.End = 0;
    if (file.End == 0)
        return;
    CheckInterrupt();
    CheckStep(OsWrite(file.Handle, file.Buffer.data(), file.End), PlaceWrite);
    file.End = 0;
}

void WriteBytes(TextFile& file, std::string_view bytes)
{
    // An empty line may have no characters stored anywhere (no data pointer).
    if (bytes.empty())
        return;
    // Doubles from at least 4096: 5000 bytes into an empty buffer give 4096, then 8192. Bytes
    // already held survive the resize.
    if (file.End + bytes.size() > file.Buffer.size() && file.Buffer.size() < BufferSize) {
        std::size_t size = file.Buffer.size() < 4096 ? 4096 : file.Buffer.size() * 2;
        while (size < file.End + bytes.size() && size < BufferSize)
            size *= 2;
        file.Buffer.resize(size < BufferSize ? size : BufferSize);
    }
    if (file.End + bytes.size() > file.Buffer.size()) {
        FlushFile(file);
        // The buffer has its full size here and is empty, so anything smaller fits the copy below.
        if (bytes.size() >= file.Buffer.size()) {
            WriteStraight(file, bytes);
            return;
        }
    }
    std::memcpy(file.Buffer.data() + file.End, bytes.data(), bytes.size());
    file.End += bytes.size();
}

void WriteStraight(TextFile& file, std::string_view bytes)
{
    // Buffered bytes come earlier in the file, so they must go out first.
    FlushFile(file);
    // A MiB at the most a write, with a look for an interruption before each.
    for (std::size_t at = 0; at < bytes.size();) {
        CheckInterrupt();
        std::size_t size = std::min(bytes.size() - at, BufferSize);
        if (!file.Discard)
            CheckStep(OsWrite(file.Handle, bytes.data() + at, size), PlaceWrite);
        at += size;
    }
}

void WriteTextLine(TextFile& file, std::string_view text)
{
    WriteBytes(file, text);
    WriteBytes(file, file.WriteEnd == LineEnd::Lf ? std::string_view("\n") : std::string_view("\r\n"));
}

void WriteTextAsLines(TextFile& to, const char* from, const char* end)
{
    while (from < end) {
        // Zero when the first line has another end or none; that line alone is then rewritten.
        // With CR LF, "a\r\nb\nc\r\n" goes out as a run of 3 bytes, b with a new end, then another
        // run of 3.
        std::size_t run = LinesAsWritten(from, end, to.WriteEnd);
        if (run > 0) {
            WriteBytes(to, std::string_view(from, run));
            from += run;
            continue;
        }
        const char* found = FindLineEnd(from, end);
        WriteTextLine(to, std::string_view(from, static_cast<std::size_t>(found - from)));
        // A last line without a line end has been given one by now.
        if (found == end)
            break;
        from = found + 1;
        if (*found == '\r' && from < end && *from == '\n')
            ++from;
    }
}

void CloseFile(TextFile& file)
{
    if (file.State == FileState::Closed)
        return;
    bool writing = file.State == FileState::Writing;
    if (writing)
        FlushFile(file);
    // Closed before OsClose is checked, so a repeated CloseFile returns at once and cannot close
    // the handle twice.
    file.State = FileState::Closed;
    if (file.Discard)
        return;
    OsHandle handle = file.Handle;
    file.Handle = NoOsHandle;
    CheckStep(OsClose(handle), writing ? PlaceCloseWrite : PlaceCloseRead);
}

void OpenNewContents(TextFile& file, LineEnd lineEnd, bool appending)
{
    OsHandle handle = NoOsHandle;
    if (!CreateNewFile(handle))
        EndEditFailed(appending ? "TALVORN: Open for append failed for file " + FileName
                                : "TALVORN: Error opening file for output. Filename = " + FileName);
    // If the handle is still NoOsHandle after success, this makes the file discard its output.
    StartWriting(file, handle);
    file.WriteEnd = lineEnd;
}
