// Table rows for runs of the program on one file: the file's bytes before, the
// parameters, and everything the run must leave in its directory.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The target of every case is DATA.TXT; its numbered backup is DATA.001.
struct FunctionCase {
    std::string Before;               // DATA.TXT before the run
    std::vector<std::string> Params;  // after the file name: the function code and its arguments
    int Exit = 0;
    std::string After;  // DATA.TXT after the run
    bool Backup = false;  // DATA.001 must hold Before (the original file itself)
};

// Runs one case in a fresh directory. Afterwards the directory must hold DATA.TXT
// with After and, with Backup, DATA.001 with Before, and nothing else (no log, no
// hold file, no temporary file). A run that keeps no backup must have left the
// original file itself in place, its time stamp included; a run with a backup must
// have made the original file the backup.
void CheckEditCase(const FunctionCase& c);

// For function F: the exit code is the count, and the run leaves no trace at all:
// the file and the directory are as they were, time stamps included.
void CheckFindCase(const std::string& before, const std::vector<std::string>& params, int count);

// Two equal runs one after the other. The first must change the file to
// afterFirst (backup DATA.001); the second must leave afterSecond, with the
// backup DATA.002 holding afterFirst when secondChanges, and no DATA.002 otherwise.
struct RepeatCase {
    std::string Before;
    std::vector<std::string> Params;
    std::string AfterFirst;
    std::string AfterSecond;
    bool SecondChanges = false;
};
void CheckRepeatCase(const RepeatCase& c);

// File contents from lines: each line followed by CR LF, or by LF.
std::string CrLf(std::initializer_list<std::string_view> lines);
std::string Lf(std::initializer_list<std::string_view> lines);
