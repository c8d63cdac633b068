// Taking in a whole file at once: read into one block, or, for a large file, mapped.
// No run does so now, as the functions read their file in pieces (linewalk.h); the
// line list (linelist.h) and the copy below still do, in the tests.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "textfile/textfile.h"

// All the bytes of a file at once: read into one block, or, for a large file,
// the file itself mapped into memory (which needs no copy of its bytes).
struct FileText {
    const char* Text = nullptr;
    std::size_t Size = 0;
    std::unique_ptr<char[]> Block;  // where the bytes were read to
    std::size_t MappedSize = 0;  // not 0 when Text is the mapped file
    bool AsWritten = false;  // known: no SUB, and every line ends with the line end of the first
};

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
