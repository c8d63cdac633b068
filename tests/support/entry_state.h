// What a test sees of one directory entry, looked at without following a link:
// what it is, which file it is, its rights and its modification time, and in a
// snapshot of a directory (reliability/safety.h) its bytes.
#pragma once

#include <ostream>
#include <string>

#include "support/e2e.h"

struct EntryState {
    bool IsRegular = false;
    bool IsLink = false;
    unsigned long long Inode = 0;
    unsigned Mode = 0;  // the rights, 07777 (on Windows the read-only, hidden and system attributes)
    long long ModifiedNs = 0;  // the modification time in nanoseconds since 1970
    std::string Bytes;  // regular files in a snapshot only
    bool operator==(const EntryState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const EntryState& state);

// The entry at path without its bytes; false when there is none.
bool LookAtEntry(const fs::path& path, EntryState& state);
// The same for an entry that must be there: the test fails when it is not.
EntryState StateOf(const fs::path& path);
unsigned ModeOf(const fs::path& path);
// Gives the entry these rights (on Windows, these attributes).
void SetMode(const fs::path& path, unsigned mode);

// Writes a file dated well in the past, so that a rewrite would show in its time.
void WriteOldFile(const fs::path& file, const std::string& bytes);
