// The changes of one edit, kept as it makes them: byte ranges of the previous
// file and the bytes that take their place. After the edit they give a unified
// diff from the previous file to the new one, without the two being compared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "textfile/textfile.h"

// From now on the changes of the run are kept.
void StartRecording();
bool Recording();
// The changes of an edit that ended without a result are forgotten; those of the
// edits before it stay.
void ForgetEditChanges();
// The bytes [from, to) of the previous file give way to bytes. Calls come in the
// order of the file: from is never before the end of the change before.
void RecordChange(std::uint64_t from, std::uint64_t to, std::string_view bytes);
// The same with bytes that are a line text and lineEnd.
void RecordLine(std::uint64_t from, std::uint64_t to, std::string_view text, LineEnd lineEnd);
// The whole lines [text, end), which start at offset in the previous file, are
// written with lineEnd: every line end that is another one changes, and a last
// line without one gets it.
void RecordLineEnds(std::uint64_t offset, const char* text, const char* end, LineEnd lineEnd);
// The edit passed by text, which starts at offset in the previous file: its line
// ends are counted while it is at hand, so that the diff need not read the file
// again to number its lines. Stretches come in order, each where the last ended.
void RecordPassedText(std::uint64_t offset, std::string_view text);
// The text ends at textEnd (an end-of-file mark): what follows it is not in the
// new file.
void RecordTextEnd(std::uint64_t textEnd);

// A run of several edits, after an edit that made new contents from source (the
// previous file or the new contents of the edits before, of sourceSize bytes): its
// changes are joined to those of the edits before, so that they become changes of
// the previous file, and WriteDiff shows the whole run's change.
void JoinRecordedChanges(std::uint64_t sourceSize);

// The kept changes as a unified diff on the standard output, with three lines of
// context: previous is open for reading on the previous file, and name goes into
// the "---" and "+++" lines. Nothing at all when no byte changed. Only the lines
// around the changes are read from the previous file.
void WriteDiff(OsHandle previous, const std::string& name);
