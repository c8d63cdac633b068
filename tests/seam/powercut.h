// The states a power cut can leave a directory in, built from the recorded
// operations of one run (seam_run.h): for every moment of the run, every
// combination of the operations not yet made durable that the file system may
// have kept or lost, under the order it promises.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "seam/seam_run.h"

// What a file system promises about the order in which things reach the disk.
enum class DiskOrder {
    // Only a flush orders anything: the flush of a file persists its data and its
    // metadata, the flush of a directory its names. Everything else may persist,
    // or not, in any combination.
    Posix,
    // A journal: names and file metadata persist in the order they were made (a
    // flush of anything persists all of them made before it); file data persists
    // only by its file's flush.
    Journal,
    // The journal as Windows keeps it: there is no flush of a directory, a rename
    // is written through (it returns once the journal holds it and every name and
    // metadata change before it), and the flush of a file persists its data and
    // commits the journal.
    WindowsJournal,
};

struct CutFile {
    std::string Bytes;
    unsigned Mode = 0;
    int Inode = 0;  // names of one file share it
};
// A directory as a power cut left it: its names and the files they lead to.
using CutState = std::map<std::string, CutFile>;

struct CutStates {
    std::vector<CutState> States;  // distinct
    std::vector<bool> AfterSuccess;  // the state of a cut after the run exited with 0
    std::size_t Moments = 0;  // the moments a cut was put at
};

// The directory before the run, as it stands at dir: regular files by name, files
// with several names sharing an inode number.
CutState ReadDirectory(const fs::path& dir);
// Every distinct state a power cut can leave, from the state before the run and the
// run's operations.
CutStates PowerCutStates(const CutState& before, const std::vector<SeamOp>& ops, DiskOrder order);
// Puts a state into an empty directory: files with their bytes and modes, names of
// one file as hard links.
void WriteState(const fs::path& dir, const CutState& state);
// The live state after all of the operations, as the run left it before any cut.
CutState FinalState(const CutState& before, const std::vector<SeamOp>& ops);
