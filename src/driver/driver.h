// The run driver: the command line, the argument escapes, the safe rewrite around
// one edit, and the exit code.
#pragma once

#include <string>
#include <vector>

#include "ops/ops.h"
#include "run/links.h"

// "~" is a blank; "$" with I or L is "<", with P "%", with G or O ">", in either case.
void DecodeEscapes(std::string& text);

// Walks from FileName to the target by handles (links.h) and sets the target's
// names. A link that another user owns and that leads to something of somebody
// else ends the run with its log line and 1, before anything is changed.
WalkEnd WalkToTarget();

// One edit of an edit list: its line number in the list and its words (the
// function and its arguments, escapes not yet decoded).
struct ListLine {
    int Number;
    std::vector<std::string> Words;
};
// Reads the list at path ("-": the standard input), reached through links only as
// the run's own file is. Lines end with LF or CR LF; a UTF-8 byte-order mark at its
// start is skipped; words are separated by blanks; lines without words, and those
// whose first word starts with #, are no edits. False when it cannot be read.
bool ReadEditList(const std::string& path, std::vector<ListLine>& lines);

// The functions by their letter (upper case), with the second letter that modifies
// each. F only reads: it has no edit.
struct Function {
    char Code;
    char Modifier;
    void (*Edit)(bool modified);
};
const Function* FindFunction(char code);

// The edits of --edits LIST, read and checked: a list that cannot be read, that
// holds no edit, or a line that would be refused as a command line (or F) ends the
// run with its log line and 1, before anything changes. count is the number of
// parameters after the options, which must be FILE alone.
std::vector<ListLine> CheckedEditList(int count);
// The edit of a list line, its escapes decoded, for a pass of several edits.
ListEdit DecodedEdit(const ListLine& line);
// Puts an edit of the list in ParamTable, as the command line would, and runs it
// on WorkFile.
void RunListEdit(const ListLine& edit);

void InitState();

// The texts of --help (or -h) and --version.
std::string UsageText();
std::string VersionText();
// A command line of only --help, -h or --version: its text on the standard output
// and exit code 0, without a log line. Returns for every other command line.
void AnswerInfoRequest();
[[noreturn]] void RunEdit();
