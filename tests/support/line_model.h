// A plain model of the five functions over the lines of a text, one line after the
// other, for the tests and the fuzzer that check the one-pass walk against it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "ops/ops.h"
#include "run/runstate.h"
#include "run/saferewrite.h"
#include "run/text.h"
#include "textfile/linewalk.h"
#include "textfile/matching.h"
#include "textfile/textfile.h"

// The lines of a text as the functions see them: up to a SUB, split at CR LF,
// CR and LF, at least one line; and the line end they are written with.
struct Lines {
    std::vector<std::string> Text;
    std::string End;
};

inline Lines SplitLines(const std::string& bytes)
{
    std::string text = bytes.substr(0, bytes.find('\x1A'));
    Lines lines;
    std::size_t first = text.find_first_of("\r\n");
    lines.End = first != std::string::npos && text[first] == '\n' ? "\n" : "\r\n";
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t found = text.find_first_of("\r\n", at);
        if (found == std::string::npos) {
            lines.Text.push_back(text.substr(at));
            break;
        }
        lines.Text.push_back(text.substr(at, found - at));
        at = found + 1;
        if (text[found] == '\r' && at < text.size() && text[at] == '\n')
            ++at;
    }
    if (lines.Text.empty())
        lines.Text.emplace_back();
    return lines;
}

inline std::string JoinLines(const Lines& lines)
{
    std::string joined;
    for (const std::string& line : lines.Text)
        joined += line + lines.End;
    return joined;
}

inline bool SameApartFromCase(const std::string& a, const std::string& b) { return UpperText(a) == UpperText(b); }

struct Call {
    std::vector<std::string> Params;  // ParamTable 2 to 6: the function code and its arguments
};

// What the function gives on the lines, one after the other: the new file, or
// nothing when it changes nothing; for F the count.
inline std::optional<std::string> Model(const std::string& bytes, const Call& call, int& count)
{
    Lines lines = SplitLines(bytes);
    std::vector<std::string> p = call.Params;
    p.resize(5);
    char code = p[0][0];
    bool partial = p[0].size() > 1 && p[0][1] == 'P';
    bool changed = false;
    std::vector<std::string> out;
    if (code == 'F') {
        CompareMode mode = ResolveCompareMode(p[2]);
        std::string search = NormaliseText(p[1], mode);
        count = 0;
        for (const std::string& line : lines.Text)
            count += LineContains(line, search, mode) ? 1 : 0;
        count = std::min(count, 2);
        return std::nullopt;
    }
    if (code == 'R' || code == 'D') {
        CompareMode mode = ResolveCompareMode(code == 'R' ? p[3] : p[2]);
        std::string search = NormaliseText(p[1], mode);
        std::int16_t limit = 0;
        bool limited = ReadCountArg(code == 'R' ? p[4] : p[3], limit);
        int done = 0;
        bool looking = true;
        for (std::size_t i = 0; i < lines.Text.size(); ++i) {
            const std::string& line = lines.Text[i];
            bool match = looking && (partial ? LineContains(line, search, mode) : LineEquals(line, search, mode));
            if (match) {
                changed = true;
                ++done;
                if (code == 'R')
                    out.push_back(p[2]);
            } else {
                out.push_back(line);
            }
            if (limited && (limit < 1 || done >= limit))
                looking = false;
        }
        if (out.empty())
            out.emplace_back();
    }
    if (code == 'C') {
        bool fold = !(p[0].size() > 1 && p[0][1] == 'C');
        auto norm = [fold](const std::string& s) { return fold ? UpperText(s) : s; };
        std::string old = norm(p[1]);
        std::string first = norm(p[3].empty() ? p[1] : p[3]);
        std::string second = norm(p[4].empty() ? p[1] : p[4]);
        for (const std::string& line : lines.Text) {
            std::string seen = norm(line);
            std::size_t at = old.empty() ? std::string::npos : seen.find(old);
            if (at != std::string::npos && seen.find(first) != std::string::npos &&
                seen.find(second) != std::string::npos) {
                out.push_back(line.substr(0, at) + p[2] + line.substr(at + old.size()));
                changed = true;
            } else {
                out.push_back(line);
            }
        }
    }
    if (code == 'A') {
        std::string position = p[2].empty() ? "BOF" : StripSpaces(UpperText(p[2]));
        out = lines.Text;
        if (position == "BOF") {
            if (bytes.substr(0, bytes.find('\x1A')).empty())
                out.clear();
            out.push_back(p[1]);
            changed = true;
        } else if (position == "TOF") {
            changed = !SameApartFromCase(out[0], p[1]);
            out.insert(out.begin(), p[1]);
        } else {
            bool before = UpperText(p[3]) == "B";
            for (std::size_t i = 0; i < out.size(); ++i) {
                bool match = LineEquals(out[i], position, CompareMode::II) ||
                             (partial && LineContains(out[i], position, CompareMode::II));
                if (!match)
                    continue;
                std::size_t at = before ? i : i + 1;
                bool there = before ? (i > 0 && SameApartFromCase(out[i - 1], p[1]))
                                    : (i + 1 < out.size() && SameApartFromCase(out[i + 1], p[1]));
                if (!there) {
                    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), p[1]);
                    changed = true;
                }
                break;
            }
        }
    }
    if (!changed)
        return std::nullopt;
    lines.Text = out;
    return JoinLines(lines);
}

// Runs the walk with pieces of a few bytes, so that short fixtures hold lines that
// cross many pieces; the size the program uses comes back afterwards.
struct SmallPieces {
    std::size_t Saved = WalkPieceSize;
    explicit SmallPieces(std::size_t size) { WalkPieceSize = size; }
    ~SmallPieces() { WalkPieceSize = Saved; }
    SmallPieces(const SmallPieces&) = delete;
    SmallPieces& operator=(const SmallPieces&) = delete;
};

// The run state of a run on the target of that name, as a run sets it once it has
// the target: a regular file of this process's user, rights 0600, no handles held.
inline void TakeTarget(const std::string& target)
{
    FileName = target;
    OsFileInfo rights;
    rights.IsRegular = true;
    rights.Mode = 0600;
    rights.Owner = static_cast<std::uint32_t>(geteuid());
    rights.Group = static_cast<std::uint32_t>(getegid());
    NameTarget(target);
    AdoptTarget(NoOsHandle, NoOsHandle, rights);
}

// Whether the last RunWalked wrote new contents.
inline bool WalkChanged = false;

// Runs the function of the call in this process on the file `source`, with `target`
// as the target's name, as a run does: the run state set from the call, the source
// opened without following a last link and read through a handle of its own, the
// new contents committed to `target` by name. For F the count. False when the source
// could not be opened, or was not closed by the walk or the function.
inline bool RunWalked(const std::string& source, const std::string& target, const Call& call, int& count)
{
    TakeTarget(target);
    for (std::size_t i = 2; i <= 6; ++i)
        ParamTable[i] = i - 2 < call.Params.size() ? call.Params[i - 2] : "";
    ParamTable[0] = ParamTable[2];
    ParamTable[2] = UpperText(ParamTable[2]);
    OsHandle handle = NoOsHandle;
    if (OsOpenReadNoFollow(source, handle) != 0 || !OpenForReadFrom(WorkFile, handle, source))
        return false;
    char code = ParamTable[2][0];
    bool modifier = ParamTable[2].size() > 1 && ParamTable[2][1] == (code == 'C' ? 'C' : 'P');
    std::int16_t found = 0;
    switch (code) {
    case 'A': AddLine(modifier); break;
    case 'C': ChangeText(modifier); break;
    case 'D': DeleteLines(modifier); break;
    case 'F': CountMatches(found); break;
    default: ReplaceLines(modifier); break;
    }
    count = found;
    OsHandle out = NoOsHandle;
    WalkChanged = TakeNewContents(out);
    if (WalkChanged) {
        SealNewFile(out);
        PutNewInPlace();
    }
    return WorkFile.State == FileState::Closed && OsClose(handle) == 0;
}
