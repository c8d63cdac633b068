// Text files through buffered handles: opening the target for reading, writing new
// files beside it, and the one commit that puts new contents in its place. The
// functions read the target through the one pass (linewalk.h), which takes only
// the open handle from here.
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
    std::string NewPath;  // writing: the new file that takes Path's place when committed
    bool InTargetDir = false;  // NewPath is an entry of the target's opened directory
    bool Discard = false;  // writing nowhere: a run that only checks what it would do
    bool NewContents = true;  // the edit's new contents, which --validate looks at before they go live
    std::vector<char> Buffer;
    std::size_t End = 0;  // bytes in Buffer, not yet written
    LineEnd WriteEnd = LineEnd::CrLf;
};

extern TextFile WorkFile;

// The guarded opens: false when the system refuses, and nothing else happens.
// Reads the file open at original from its start, through a handle of its own;
// path is only its name.
bool OpenForReadFrom(TextFile& file, OsHandle original, const std::string& path);
// Opens a new, empty file that replaces path when CommitFile closes it; until then
// the old file at path stays as it is. The new file has no access rights for
// anybody until it gets the target's at commit. A run that only checks writes
// nowhere, or, when a command is to look at the new contents, to a file in the
// temporary directory that is removed at commit.
bool OpenForWrite(TextFile& file, const std::string& path);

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
// Writes out, optionally flushes to disk, gives the file the target's rights and
// renames it over its path. This one routine puts new contents in the target's
// place; the new contents of the edit are validated first when the run asks for
// it. A run that only checks renames nothing.
void CommitFile(TextFile& file, bool flushToDisk);
// The new contents of the target: opened beside it, to be written with the line
// end given, or the run ends with the log line of a new file that cannot be made.
void OpenNewContents(TextFile& file, LineEnd lineEnd);
// Puts the new contents in the target's place, flushed to disk, and the run counts
// as one that changed the file.
void CommitNewContents(TextFile& file);
// Writes the whole of the open file at from, as it stands byte for byte, into a file
// open for writing.
void CopyWholeFile(OsHandle from, TextFile& to);
