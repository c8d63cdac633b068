// The options that may come before the file name (--diff, --check, --validate
// COMMAND, --keep N, --edits LIST), as the run driver read them: every room may look at them.
#pragma once

#include <string>
#include <vector>

struct RunOptions {
    bool Diff = false;  // show the change as a unified diff on the standard output
    bool Check = false;  // do the run up to the point of writing, and write nothing
    bool Validate = false;  // run a command on the new contents before they take the target's place
    std::string Command;  // COMMAND as given
    std::vector<std::string> Words;  // COMMAND decoded and split at blanks, "%s" not yet replaced
    bool Edits = false;  // --edits LIST: the edits come from a list, not from the command line
    std::string EditList;  // LIST as given
    int Keep = 0;  // --keep: how many numbered backups a run that made one leaves; 0 without it
    bool KeepInvalid = false;  // --keep without a number from 1 to 999
    int Skipped = 0;  // parameters taken by the options
};

extern RunOptions Options;

// Whether a COMMAND holds the place of the file it is run on.
bool CommandNamesFile();
// COMMAND's words with every "%s" replaced by path.
std::vector<std::string> CommandFor(const std::string& path);
