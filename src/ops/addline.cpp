#include <cstring>

#include "driver/runstate.h"
#include "log/log.h"
#include "ops/ops.h"
#include "textfile/changes.h"
#include "textfile/failure.h"
#include "textfile/linelist.h"
#include "textfile/matching.h"
#include "textfile/text.h"
#include "textfile/textfile.h"

namespace {

// Writes the original as its lines and the new line to a new file beside it, so
// that a read-only file can be appended to as well and no half-written line is
// ever seen under the target's name.
void AppendAtEnd(const std::string& newLine)
{
    OsHandle original = WorkFile.Handle;
    WorkFile.Handle = NoOsHandle;
    WorkFile.State = FileState::Closed;
    if (!OpenForWrite(WorkFile, TargetPath)) {
        CheckStep(OsClose(original), PlaceCloseRead);
        EndEditFailed("TALVORN: Open for append failed for file " + FileName);
    }
    std::uint64_t textEnd = CopyTextAsLines(original, WorkFile);
    if (Recording()) {
        OsFileInfo info;
        CheckStep(OsHandleInfo(original, info), PlaceFileInfo);
        // The new line takes the place of whatever followed an end-of-file mark.
        RecordLine(textEnd, info.Size, newLine, WorkFile.WriteEnd);
    }
    CheckStep(OsClose(original), PlaceCloseRead);
    WriteTextLine(WorkFile, newLine);
    CommitFile(WorkFile, true);
    FileUnchanged = false;
}

bool SameApartFromCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperChar(a[i]) != UpperChar(b[i]))
            return false;
    return true;
}

// Only the first line is compared, so only the first line is split off: the file
// is then written with the new line on top, as SaveLines would write the list.
void AddAtTop(const std::string& newLine)
{
    LoadFirstLine();
    if (SameApartFromCase(LineText(Head), newLine))
        return;
    SaveWithLineOnTop(newLine);
}

void AddNextToTarget(const std::string& newLine, const std::string& target, bool partialMatch, bool before)
{
    LoadLines();
    // The target is matched with case and blanks ignored.
    std::uint32_t match = NoLine;
    for (std::uint32_t line = Head; line != NoLine; line = LineNodes[line].Next) {
        if (LineEquals(LineText(line), target, CompareMode::II) ||
            (partialMatch && LineContains(LineText(line), target, CompareMode::II))) {
            match = line;
            break;
        }
    }
    if (match == NoLine)
        return;
    std::uint32_t added = NewLine(KeepText(newLine));
    std::uint32_t farSide;
    if (before) {
        farSide = LineNodes[match].Prev;
        LineNodes[added].Prev = farSide;
        LineNodes[added].Next = match;
        if (farSide != NoLine)
            LineNodes[farSide].Next = added;
        else
            Head = added;
        LineNodes[match].Prev = added;
    } else {
        farSide = LineNodes[match].Next;
        LineNodes[added].Prev = match;
        LineNodes[added].Next = farSide;
        if (farSide != NoLine)
            LineNodes[farSide].Prev = added;
        LineNodes[match].Next = added;
    }
    // The same line already standing there means an earlier run added it.
    if (farSide != NoLine && SameApartFromCase(LineText(farSide), newLine))
        return;
    SaveLines();
}

// Where the new line goes: "BOF", "TOF" or the target text.
std::string AddPosition()
{
    return ParamTable[4].empty() ? std::string("BOF") : StripSpaces(UpperText(ParamTable[4]));
}

}  // namespace

bool LoadsLines(char code) { return code != 'A' || AddPosition() != "BOF"; }

void AddLine(bool partialMatch)
{
    const std::string& newLine = ParamTable[3];
    std::string position = AddPosition();
    if (position == "BOF")
        AppendAtEnd(newLine);
    else if (position == "TOF")
        AddAtTop(newLine);
    else
        AddNextToTarget(newLine, position, partialMatch, UpperText(ParamTable[5]) == "B");
}
