/*
 * Splits the command line into leading options and the parameters after them. ReadOptions fills
 * Options afresh and stores in Skipped how many words it used; ParamCount and Param shift by that
 * number, so they give the right answers only after it has run.
 */
#include "driver/options.h"

#include "driver/driver.h"
#include "platform/platform.h"

namespace {

// A number from 1 to 999 in decimal digits, or 0.
int KeepCount(const std::string& word)
{
    // Three digits at most keep the number within 999; "007" is 7, and "000" gives 0 like any word
    // that is refused.
    if (word.empty() || word.size() > 3)
        return 0;
    int number = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return 0;
        number = number * 10 + (c - '0');
    }
    return number;
}

}  // namespace

void ReadOptions()
{
    Options = RunOptions();
    int count = OsParamCount();
    int at = 1;
    while (at <= count) {
        std::string word = OsParam(at);
        if (word == "--") {
            ++at;
            break;
        }
        if (word == "--diff") {
            Options.Diff = true;
        } else if (word == "--check") {
            Options.Check = true;
        } else if (word == "--validate") {
            Options.Validate = true;
            Options.Command = OsParam(at + 1);
            // Steps over the value only if there is one, so that Skipped cannot exceed the number
            // of words.
            if (at < count)
                ++at;
        } else if (word == "--edits") {
            Options.Edits = true;
            Options.EditList = OsParam(at + 1);
            if (at < count)
                ++at;
        } else if (word == "--keep") {
            Options.Keep = at < count ? KeepCount(OsParam(at + 1)) : 0;
            Options.KeepInvalid = Options.Keep == 0;
            if (at < count)
                ++at;
        } else {
            break;
        }
        ++at;
    }
    // For "--keep 5 FILE R", at stops at 3 and Skipped is 2, which makes FILE Param(1).
    Options.Skipped = at - 1;
    // The escapes come first, so that a command line without quoting can hold
    // the blanks between the command's words; a word cannot hold a blank.
    std::string decoded = Options.Command;
    DecodeEscapes(decoded);
    std::size_t from = 0;
    while (from < decoded.size()) {
        std::size_t blank = decoded.find_first_of(" \t", from);
        if (blank == std::string::npos)
            blank = decoded.size();
        if (blank > from)
            Options.Words.push_back(decoded.substr(from, blank - from));
        from = blank + 1;
    }
}

int ParamCount() { return OsParamCount() - Options.Skipped; }

// Without the test, position 0 would return the last option word.
std::string Param(int position) { return position < 1 ? std::string() : OsParam(position + Options.Skipped); }
