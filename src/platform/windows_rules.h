// Pure pieces of the Windows side of the platform layer, kept apart so that the
// tests can check them without a process of their own.
#pragma once

#include <string>
#include <vector>

// The parameters in a raw command line: the program's own name is skipped as the
// system reads it (in quotation marks, or up to the first blank or tab), and the
// rest is split into the maximal runs of characters above code 32. A quotation
// mark is an ordinary character there. Each word comes back as UTF-8.
std::vector<std::string> SplitCommandLine(const std::wstring& line);

// The error number that the run-time error exit shows for a Windows error code.
int WindowsErrorNumber(unsigned long code);

// Replaces destination by source when destination is still open (the program's
// own handle of the target, for one): Windows does not replace a file that is
// open, but lets it be renamed. The open file is moved aside, source takes its
// name, and the name set aside is deleted (the file goes when its last name and
// handle do). The program replaces the target's name this way only while the hold
// name is a second name of the previous file (or, without second names, only its
// copy), so nothing is lost if the run stops in between.
int ReplaceMovingAside(const std::wstring& source, const std::wstring& destination);

// UTF-8 to UTF-16 and back. Bytes that are no UTF-8 become U+FFFD.
std::wstring WideText(const std::string& text);
std::string Utf8Text(const std::wstring& text);
