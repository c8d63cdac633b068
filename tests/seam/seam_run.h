// Runs of the test build of the program (talvorn_seamed), whose platform passes a
// check point at every call that touches a file (seam.cpp): the run's calls
// recorded as logical operations, one call made to fail, the process ended or
// interrupted at one call.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/e2e.h"

struct SeamRun {
    std::vector<std::pair<std::string, std::string>> Env;  // TALVORN_SEAM_... settings
    RunResult Result;
};

// Runs the seamed program in dir with the settings given; its standard output is
// the result's output.
RunResult RunSeamed(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& env,
                    const std::vector<std::string>& params);

// One line of a record: the operation and its words (names and bytes decoded).
struct SeamOp {
    std::string Kind;  // open, create, reopen, dir, close, write, copy, share, truncate, rights, flush,
                       // link, rename, remove, flushdir, exit, cut, calls
    std::vector<std::string> Words;
};
std::vector<SeamOp> ReadRecord(const fs::path& file);

// A run of the seamed program that records its calls: the operations, and the
// number of calls that passed the check point.
struct RecordedRun {
    RunResult Result;
    std::vector<SeamOp> Ops;
    long Calls = 0;
};
RecordedRun RecordRun(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& env,
                      const std::vector<std::string>& params);
