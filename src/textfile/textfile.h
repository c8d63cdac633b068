// Text files: the line format, the handles and the file routines.
//
// Reading: CR LF, a CR alone and a LF alone each end a line; SUB (0x1A) ends the
// text; every other byte, NUL and TAB included, belongs to the line. Lines are kept
// whole, whatever their length. Writing: each line gets the line end of the file it
// came from (LineEnd), CR LF unless that file ended its first line with a lone LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

constexpr char SubChar = 0x1A;

enum class LineEnd { CrLf, Lf };

enum class FileState { Closed, Reading, Writing };

struct TextFile {
    std::string Path;  // stays bound after closing
    OsHandle Handle = NoOsHandle;
    FileState State = FileState::Closed;
    bool Replacing = false;  // writing a new file that takes Path's place when committed
    std::string NewPath;     // that new file while it is written
    bool InTargetDir = false;  // NewPath is an entry of the target's opened directory
    bool Discard = false;  // writing nowhere: a run that only checks what it would do
    bool NewContents = true;  // the edit's new contents, which --validate looks at before they go live
    std::vector<char> Buffer;
    std::size_t Pos = 0;  // reading: next byte not yet consumed
    std::size_t End = 0;  // bytes in Buffer (reading: up to the end of the text)
    std::size_t ReadSize = 0;  // reading: how large a buffer the reads fill
    bool SourceDone = false;  // reading: the physical end or a SUB is in the buffer
    bool LineEndSeen = false;  // reading: the first line end has been read
    LineEnd FirstLineEnd = LineEnd::CrLf;
    LineEnd WriteEnd = LineEnd::CrLf;
};

// All the bytes of a file at once: read into one block, or, for a large file,
// the file itself mapped into memory (which needs no copy of its bytes).
struct FileText {
    const char* Text = nullptr;
    std::size_t Size = 0;
    std::unique_ptr<char[]> Block;  // where the bytes were read to
    std::size_t MappedSize = 0;     // not 0 when Text is the mapped file
    bool AsWritten = false;  // known: no SUB, and every line ends with the line end of the first
};

extern TextFile WorkFile;
extern TextFile LogFile;

// The next line end (CR or LF) in [from, end), or end.
const char* FindLineEnd(const char* from, const char* end);
// Bit i set where block[i] is a CR or a LF, for the first 64 bytes of [block, end).
std::uint64_t LineEndBits(const char* block, const char* end);

// The line end style of a text, from its first line end.
LineEnd LineEndOf(std::string_view text);

// The guarded opens: false when the system refuses, and nothing else happens.
bool OpenForRead(TextFile& file, const std::string& path);
bool OpenForAppend(TextFile& file, const std::string& path);
// A regular file opened for appending at file.Handle: an end-of-file mark among its
// last 128 bytes is cut off, and the file is ready for writing at its end.
void StartAppending(TextFile& file);
// Reads the file open at original from its start, through a handle of its own;
// path is only its name. False when the system refuses.
bool OpenForReadFrom(TextFile& file, OsHandle original, const std::string& path);
// Opens a new, empty file that replaces path when CommitFile closes it; until then
// the old file at path stays as it is. The new file has no access rights for
// anybody until it gets the target's at commit. A run that only checks writes
// nowhere, or, when a command is to look at the new contents, to a file in the
// temporary directory that is removed at commit.
bool OpenForWrite(TextFile& file, const std::string& path);

bool AtTextEnd(TextFile& file);
std::string_view ReadTextLine(TextFile& file);  // valid until the next read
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
// Writes the whole of the open file at from, as it stands byte for byte, into a file
// open for writing.
void CopyWholeFile(OsHandle from, TextFile& to);

// Takes in all of a file that is open for reading (what a read from its start
// would give), and closes it. ReleaseFileText gives the memory back.
void ReadWholeFile(TextFile& file, FileText& text);
void ReleaseFileText(FileText& text);

// Copies the source line by line to a new file that replaces destination. False,
// with the message to log in failure, when either file cannot be opened. Lines
// that already end with the line end that the copy writes are copied as they
// stand, in large pieces: the result is the same, byte for byte.
// With keep, the source is read whole into it first; it keeps the bytes only when
// the copy came out the same as the source byte for byte, and is left empty otherwise.
bool CopyTextFile(const std::string& source, const std::string& destination, const std::string& sourceShown,
                  const std::string& destinationShown, std::string& failure, FileText* keep = nullptr);

// The first numbered backup name base.001, base.002, ... after number after that no
// directory entry has.
std::string NextBackupName(const std::string& base, long long after = 0);
// The number of a backup name, 0 when it has none.
long long BackupNumber(const std::string& name);
std::string BackupDigits(long long number);
