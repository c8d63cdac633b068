#include "driver/options.h"

#include "driver/driver.h"
#include "platform/platform.h"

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
            if (at < count)
                ++at;
        } else {
            break;
        }
        ++at;
    }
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

std::string Param(int position) { return position < 1 ? std::string() : OsParam(position + Options.Skipped); }
