// Text files through buffered handles: opening the target for reading and writing
// the new contents through a buffer. The functions read the target through the one
// pass (linewalk.h), which takes only the open handle from here; the new file comes
// from the safe rewrite (saferewrite.h), which also commits it.
//
// The lines of a text: CR LF, a CR alone and a LF alone each end a line; SUB (0x1A) ends the
// text; every other byte, NUL and TAB included, belongs to the line, whatever its
// length. Writing: each line gets the line end of the file it
// came from (LineEnd), CR LF unless that file ended its first line with a lone LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "run/text.h"
#include "textfile/scanners.h"

enum class FileState { Closed, Reading, Writing };

struct TextFile {
    std::string Path;  // stays bound after closing
    OsHandle Handle = NoOsHandle;
    FileState State = FileState::Closed;
    bool Discard = false;  // writing nowhere: a run that only checks what it would do
    std::vector<char> Buffer;
    std::size_t End = 0;  // bytes in Buffer, not yet written
    LineEnd WriteEnd = LineEnd::CrLf;
};

extern TextFile WorkFile;

// The guarded opens: false when the system refuses, and nothing else happens.
// Reads the file open at original from its start, through a handle of its own;
// path is only its name.
bool OpenForReadFrom(TextFile& file, OsHandle original, const std::string& path);
// Writes through the buffer to the open new file handle; NoOsHandle writes nowhere.
void StartWriting(TextFile& file, OsHandle handle);
// Writes out what the buffer holds and hands the handle over, still open: the
// file counts as closed.
OsHandle FinishWriting(TextFile& file);

// Writes what the buffer holds, then bytes straight from where they are, without a
// copy into the buffer, a MiB at the most a write.
void WriteStraight(TextFile& file, std::string_view bytes);
void WriteTextLine(TextFile& file, std::string_view text);
void WriteBytes(TextFile& file, std::string_view bytes);
// Writes the text [from, end) as its lines, each with the file's WriteEnd; runs of
// lines that have it already go out as they stand.
void WriteTextAsLines(TextFile& to, const char* from, const char* end);
void FlushFile(TextFile& file);
void CloseFile(TextFile& file);
// The new contents of the target: a new file beside it, to be written with the line
// end given, or the run ends with the log line of a new file that cannot be made
// (that of an append where the new line only goes after the text).
void OpenNewContents(TextFile& file, LineEnd lineEnd, bool appending);
