/*
 * Turns the text of an edit list into numbered lines of words, checks them all before the first
 * edit runs, and hands each accepted line on in one of two forms: a ListEdit for a pass of several
 * edits, or ParamTable for an edit run alone. CheckedEditList has to accept a line before
 * DecodedEdit or RunListEdit gets it, because both use its first word and the FindFunction result
 * without testing them. Escapes are decoded only after the split into words, so a "~" can put a
 * blank inside an argument.
 */
#include "driver/driver.h"

#include "log/log.h"
#include "ops/ops.h"
#include "platform/platform.h"
#include "run/exitpath.h"
#include "run/links.h"
#include "run/options.h"
#include "run/runstate.h"
#include "run/saferewrite.h"
#include "run/text.h"

namespace {

// A null Edit marks a function that only reads; CheckedEditList refuses it, so RunListEdit can
// call Edit untested.
constexpr Function Functions[] = {
    {'A', 'P', AddLine},      {'C', 'C', ChangeText}, {'D', 'P', DeleteLines},
    {'R', 'P', ReplaceLines}, {'F', '\0', nullptr},
};

constexpr std::size_t ReadPiece = 1 << 16;

bool ReadAll(OsHandle handle, std::string& text)
{
    std::string piece(ReadPiece, '\0');
    for (;;) {
        std::size_t got = 0;
        if (OsRead(handle, piece.data(), piece.size(), got) != 0)
            return false;
        // A successful read of no bytes is the end of the input; a short read just goes round
        // again.
        if (got == 0)
            return true;
        text.append(piece.data(), got);
    }
}

// The list's file, reached through links only as the run's own file would be.
bool ReadListFile(const std::string& list, std::string& text)
{
    if (list == "-")
        return ReadAll(OsStandardInput(), text);
    WalkEnd end = WalkPath(list);
    OsHandle handle = NoOsHandle;
    OsFileInfo info;
    if (end.Error != 0 || !end.Trusted || !end.Exists || !end.Info.IsRegular ||
        OsOpenReadAt(end.Dir, end.Leaf, handle, info) != 0)
        return false;
    // The name may lead elsewhere by the time it is opened, so behind another user's link the
    // opened file must be the one the walk judged. The tests come before ReadAll, so a file that
    // fails them is not read.
    bool read = info.IsRegular && (!end.ThroughOthersLink || IsSameFile(info, end.Info)) && ReadAll(handle, text);
    OsClose(handle);
    return read;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

[[noreturn]] void RefuseList(const std::string& message, bool echo)
{
    if (echo)
        LogCommandLine();
    WriteLog(message);
    EndRefused();
}

[[noreturn]] void RefuseListLine(const ListLine& line, const std::string& message)
{
    RefuseList("TALVORN: Edit list " + Options.EditList + " line " + NumberText(line.Number) + ": " + message, true);
}

}  // namespace

// The match is exact, so callers pass the letter in upper case.
const Function* FindFunction(char code)
{
    for (const Function& function : Functions)
        if (function.Code == code)
            return &function;
    return nullptr;
}

std::vector<ListLine> CheckedEditList(int count)
{
    if (count != 1)
        RefuseList(count == 0 ? "TALVORN: Too few parameters, the file name must follow --edits LIST"
                              : "TALVORN: Too many parameters, nothing may follow the file name after --edits",
                   true);
    std::vector<ListLine> lines;
    if (!ReadEditList(Options.EditList, lines))
        RefuseList("TALVORN: Edit list " + Options.EditList + " not found", false);
    if (lines.empty())
        RefuseList("TALVORN: Edit list " + Options.EditList + " holds no edit", false);
    // The words of a line are the command line's after FILE: 2 to 5 of them.
    for (const ListLine& line : lines) {
        // ReadEditList keeps no line without words, so Words[0][0] exists here. FILE counts in the
        // messages: 2 words make 3 parameters.
        if (line.Words.size() < 2)
            RefuseListLine(line, "Too few parameters, minimum of 3 required");
        if (line.Words.size() > 5)
            RefuseListLine(line, "Too many parameters, maximum of 6 allowed");
        const Function* function = FindFunction(UpperChar(line.Words[0][0]));
        if (function == nullptr)
            RefuseListLine(line, "Invalid function " + line.Words[0]);
        if (function->Edit == nullptr)
            RefuseListLine(line, "F cannot be part of a list");
    }
    return lines;
}

ListEdit DecodedEdit(const ListLine& line)
{
    ListEdit edit;
    std::string code = UpperText(line.Words[0]);
    const Function* function = FindFunction(code[0]);
    edit.Code = code[0];
    // "rp" gives R modified; "RX" gives plain R, as another second letter is ignored.
    edit.Modified = code.size() >= 2 && code[1] == function->Modifier;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i + 1 < line.Words.size())
            edit.Args[i] = line.Words[i + 1];
        DecodeEscapes(edit.Args[i]);
    }
    return edit;
}

void RunListEdit(const ListLine& edit)
{
    ParamTable[0] = edit.Words[0];
    ParamTable[2] = UpperText(edit.Words[0]);
    // Words[1] goes to slot 3. Slots without a word are emptied, or an argument of the edit before
    // would remain: three words fill 3 and 4 and clear 5 and 6.
    for (std::size_t i = 3; i <= 6; ++i) {
        ParamTable[i] = i - 2 < edit.Words.size() ? edit.Words[i - 2] : std::string();
        DecodeEscapes(ParamTable[i]);
    }
    const Function* function = FindFunction(ParamTable[2][0]);
    char modifier = ParamTable[2].size() >= 2 ? ParamTable[2][1] : '\0';
    function->Edit(modifier == function->Modifier);
}

bool ReadEditList(const std::string& list, std::vector<ListLine>& lines)
{
    std::string text;
    if (!ReadListFile(list, text))
        return false;
    // The list is a text file as FILE is: a control-Z (which DOS editors and copy con
    // put at the end) ends its text, and never becomes part of an argument.
    std::size_t mark = text.find(SubChar);
    if (mark != std::string::npos)
        text.resize(mark);
    std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // Blank and # lines are counted too, so the number in a log line is the line's place in the
    // list.
    for (int number = 1; at < text.size(); ++number) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        // For "D x" with CR LF, end is 4 and cut is 3. The test end > at keeps an empty line from
        // looking at the byte before it.
        std::size_t cut = end > at && text[end - 1] == '\r' ? end - 1 : end;
        ListLine line{number, {}};
        for (std::size_t from = at; from < cut;) {
            while (from < cut && IsBlank(text[from]))
                ++from;
            std::size_t to = from;
            while (to < cut && !IsBlank(text[to]))
                ++to;
            if (to > from)
                line.Words.push_back(text.substr(from, to - from));
            from = to;
        }
        if (!line.Words.empty() && line.Words[0][0] != '#')
            lines.push_back(std::move(line));
        // After a last line without LF this is one past the size, which ends the loop.
        at = end + 1;
    }
    return true;
}
