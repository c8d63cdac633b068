// The parts of a path as the program names its files. Only the platform's
// separators split a path; a dot in a directory's name splits nothing.
#pragma once

#include <string>

// Up to and including the last separator; empty when the path has none.
std::string DirectoryOf(const std::string& path);
// The name of the entry: what follows DirectoryOf.
std::string EntryNameOf(const std::string& path);
// What the hold name and the numbered backups of a file are made of: its entry
// name up to the first dot, and at most the first 8 characters of that.
std::string BaseNameOf(const std::string& path);
