// The edits of a list in one pass. Each line of the text goes through the edits in
// their order: each edit is given the lines that the edits before it gave, one at a
// time, and gives on what its new contents would hold there, so that the result is
// what the edits make one after the other. Only the lines that some edit may act
// on are looked at; the rest stand as they are. Each edit keeps just what its own
// pass would keep: a count, whether its first line or its first match has come,
// and for A before a line the line before.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ops/ops.h"
#include "run/saferewrite.h"
#include "run/text.h"
#include "textfile/changes.h"
#include "textfile/linewalk.h"
#include "textfile/matching.h"

namespace {

enum class EditKind { Replace, Delete, Change, AddAtEnd, AddAtTop, AddBefore, AddAfter };

struct EditStage {
    EditKind Kind = EditKind::Replace;
    std::string Text;  // the new line, or for C the new text
    LineTest Test;  // R and D: the lines they change; A next to a line: its target
    LineTest NewLine;  // A: a line that is the new line apart from case
    TextSearch Old;  // C: the old text and the two that the line must hold besides
    TextSearch First;
    TextSearch Second;
    bool FirstCounts = false;
    bool SecondCounts = false;
    bool Limited = false;
    std::int16_t Limit = 0;
    std::int16_t Count = 0;
    bool FirstOnly = false;  // only the first line it is given counts
    bool Done = false;  // it changes nothing more
    bool Pending = false;  // A after a line: the target came, the next line decides
    bool Changed = false;
    bool Gave = false;  // it gave a line on
    bool HasPrevious = false;  // A before a line: the line it was given last
    bool PreviousInText = false;  // that line is PreviousLine, a line of the text not held
    std::string Previous;
    WalkLine PreviousLine;
};

struct OnePass {
    std::vector<EditStage> Stages;
    std::vector<LineFinder> Finders;  // by edit: where each finds its next line
    bool Found = false;  // the current line was found by the finders, which stand on it
    WalkLine Current;  // the line of the text that goes through the edits
    bool Touched = false;  // an edit changed something on its way
    std::vector<std::string> Out;  // what the last edit gave
    std::size_t OutCount = 0;
};

OnePass Pass;

void Give(std::size_t index, std::string_view text);

void GiveOn(EditStage& stage, std::size_t index, std::string_view text)
{
    stage.Gave = true;
    Give(index + 1, text);
}

void Touch(EditStage& stage)
{
    stage.Changed = true;
    Pass.Touched = true;
}

// Whether the edit's line test or search text can hold on the text: not where the
// text is still the line of the text and the edit's finder found nothing in it.
bool MayAct(std::size_t index, std::string_view text)
{
    if (!Pass.Found || text.data() != Pass.Current.Text.data() || text.size() != Pass.Current.Text.size())
        return true;
    return Pass.Finders[index].Found < Pass.Current.Next;
}

bool IsNewLine(const EditStage& stage, std::string_view text) { return LineMatches(stage.NewLine, text); }

// A before a line: whether the line before the target is the new line already.
bool NewLineBefore(const EditStage& stage)
{
    if (!stage.HasPrevious)
        return false;
    return stage.PreviousInText ? WalkLineMatches(stage.NewLine, stage.PreviousLine) : IsNewLine(stage, stage.Previous);
}

// R and D: the line is changed when it matches, while the count allows.
void GiveToMatching(EditStage& stage, std::size_t index, std::string_view text)
{
    if (!stage.Done) {
        bool first = stage.FirstOnly;
        stage.Done = first;
        if (MayAct(index, text) && LineMatches(stage.Test, text)) {
            Touch(stage);
            if (!first && stage.Limited && ++stage.Count >= stage.Limit)
                stage.Done = true;
            if (stage.Kind == EditKind::Replace)
                GiveOn(stage, index, stage.Text);
            return;
        }
    }
    GiveOn(stage, index, text);
}

// C: the first occurrence of the old text in a line that holds the other two.
void GiveToChange(EditStage& stage, std::size_t index, std::string_view text)
{
    const char* end = text.data() + text.size();
    const char* found = MayAct(index, text) ? FindSearchText(stage.Old, text.data(), end) : end;
    WalkLine line{text, 0, 0, 0, true};
    if (found == end || (stage.FirstCounts && !WalkLineHolds(stage.First, line)) ||
        (stage.SecondCounts && !WalkLineHolds(stage.Second, line))) {
        GiveOn(stage, index, text);
        return;
    }
    auto at = static_cast<std::size_t>(found - text.data());
    std::string joined(text.substr(0, at));
    joined += stage.Text;
    joined += text.substr(at + stage.Old.Text.size());
    Touch(stage);
    GiveOn(stage, index, joined);
}

void GiveToAdd(EditStage& stage, std::size_t index, std::string_view text)
{
    if (stage.Kind == EditKind::AddAtTop && !stage.Done) {
        stage.Done = true;
        if (!IsNewLine(stage, text)) {
            Touch(stage);
            GiveOn(stage, index, stage.Text);
        }
    } else if (stage.Kind == EditKind::AddAfter && stage.Pending) {
        stage.Pending = false;
        stage.Done = true;
        if (!IsNewLine(stage, text)) {
            Touch(stage);
            GiveOn(stage, index, stage.Text);
        }
    } else if (stage.Kind == EditKind::AddAfter && !stage.Done) {
        stage.Pending = MayAct(index, text) && LineMatches(stage.Test, text);
    } else if (stage.Kind == EditKind::AddBefore && !stage.Done) {
        if (MayAct(index, text) && LineMatches(stage.Test, text)) {
            stage.Done = true;
            if (!NewLineBefore(stage)) {
                Touch(stage);
                GiveOn(stage, index, stage.Text);
            }
        } else {
            stage.HasPrevious = true;
            stage.PreviousInText = false;
            stage.Previous.assign(text);
        }
    }
    GiveOn(stage, index, text);
}

void Give(std::size_t index, std::string_view text)
{
    if (index == Pass.Stages.size()) {
        // A line that no edit touched is the line of the text, and the only one.
        if (!Pass.Touched)
            return;
        if (Pass.OutCount == Pass.Out.size())
            Pass.Out.emplace_back();
        Pass.Out[Pass.OutCount++].assign(text);
        return;
    }
    EditStage& stage = Pass.Stages[index];
    switch (stage.Kind) {
    case EditKind::Replace:
    case EditKind::Delete: GiveToMatching(stage, index, text); break;
    case EditKind::Change: GiveToChange(stage, index, text); break;
    default: GiveToAdd(stage, index, text); break;
    }
}

// After the last line: A after a target that the last line was, A at the end, and
// an edit that took every line gives an empty one, as a text always has a line.
void EndStages(bool linesPassedBy)
{
    // What comes out here is new lines after the text.
    Pass.Touched = true;
    for (std::size_t index = 0; index < Pass.Stages.size(); ++index) {
        EditStage& stage = Pass.Stages[index];
        if ((stage.Kind == EditKind::AddAfter && stage.Pending) || stage.Kind == EditKind::AddAtEnd) {
            stage.Pending = false;
            Touch(stage);
            GiveOn(stage, index, stage.Text);
        }
        if (stage.Changed && !stage.Gave && !linesPassedBy)
            GiveOn(stage, index, {});
    }
}

EditStage StageOf(const ListEdit& edit)
{
    EditStage stage;
    const std::string* args = edit.Args;
    if (edit.Code == 'R' || edit.Code == 'D') {
        bool replace = edit.Code == 'R';
        stage.Kind = replace ? EditKind::Replace : EditKind::Delete;
        stage.Text = replace ? args[1] : std::string();
        CompareMode mode = ResolveCompareMode(args[replace ? 2 : 1]);
        PrepareLineTest(stage.Test, NormaliseText(args[0], mode), mode, edit.Modified);
        stage.Limited = ReadCountArg(args[replace ? 3 : 2], stage.Limit);
        stage.FirstOnly = stage.Limited && stage.Limit < 1;
    } else if (edit.Code == 'C') {
        stage.Kind = EditKind::Change;
        stage.Text = args[1];
        bool fold = !edit.Modified;
        const std::string& first = args[2].empty() ? args[0] : args[2];
        const std::string& second = args[3].empty() ? args[0] : args[3];
        PrepareSearch(stage.Old, fold ? UpperText(args[0]) : args[0], fold);
        PrepareSearch(stage.First, fold ? UpperText(first) : first, fold);
        PrepareSearch(stage.Second, fold ? UpperText(second) : second, fold);
        stage.FirstCounts = stage.First.Text != stage.Old.Text;
        stage.SecondCounts = stage.Second.Text != stage.Old.Text && stage.Second.Text != stage.First.Text;
        // An empty old text occurs nowhere.
        stage.Done = stage.Old.Text.empty();
    } else {
        stage.Text = args[0];
        PrepareLineTest(stage.NewLine, UpperText(args[0]), CompareMode::SI, false);
        std::string position = args[1].empty() ? std::string("BOF") : StripSpaces(UpperText(args[1]));
        if (position == "BOF") {
            stage.Kind = EditKind::AddAtEnd;
            stage.Done = true;
        } else if (position == "TOF") {
            stage.Kind = EditKind::AddAtTop;
            stage.FirstOnly = true;
        } else {
            stage.Kind = UpperText(args[2]) == "B" ? EditKind::AddBefore : EditKind::AddAfter;
            PrepareLineTest(stage.Test, position, CompareMode::II, edit.Modified && !position.empty());
        }
    }
    return stage;
}

// The lines of the text before next that were passed by went through every edit as
// they are: the last of them is the line that each edit was given last.
void PassedBy(const WalkLine& next)
{
    WalkLine before;
    bool found = false;
    for (EditStage& stage : Pass.Stages) {
        stage.Gave = true;
        if (stage.Kind != EditKind::AddBefore || stage.Done)
            continue;
        if (!found)
            WalkLineBefore(next, before);
        found = true;
        stage.HasPrevious = true;
        stage.PreviousInText = !before.Held;
        if (before.Held)
            stage.Previous.assign(before.Text);
        else
            stage.PreviousLine = before;
    }
}

// The lines that the edit gave in place of the line of the text.
void PutInPlace(const WalkLine& line)
{
    if (Pass.OutCount == 0) {
        DropWalkLine(line);
        return;
    }
    for (std::size_t i = 0; i + 1 < Pass.OutCount; ++i)
        AddLineBefore(line, Pass.Out[i]);
    ReplaceWalkLine(line, Pass.Out[Pass.OutCount - 1]);
}

}  // namespace

bool JoinsOnePass(const ListEdit& edit)
{
    for (const std::string& arg : edit.Args)
        if (arg.find_first_of("\r\n\x1A") != std::string::npos)
            return false;
    return edit.Code == 'A' || edit.Code == 'C' || edit.Code == 'D' || edit.Code == 'R';
}

bool EditInOnePass(const ListEdit* edits, std::size_t count)
{
    Pass = OnePass();
    std::vector<LineFinder>& finders = Pass.Finders;
    finders.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        Pass.Stages.push_back(StageOf(edits[i]));
    for (std::size_t i = 0; i < count; ++i) {
        EditStage& stage = Pass.Stages[i];
        if (stage.Kind == EditKind::Change)
            finders[i].Search = &stage.Old;
        else
            finders[i].Test = &stage.Test;
    }
    StartWalk();
    // A text without lines, or a line longer than a piece: the edits make one pass each.
    if (TextHasNoLines()) {
        AbandonWalk();
        return false;
    }
    std::uint64_t passedTo = 0;  // the lines of the text before this went through the edits
    bool linesPassedBy = false;
    WalkLine line;
    for (;;) {
        // Every line is looked at while an edit waits for its first line or for the
        // line after its target; else only those that an edit may act on.
        bool everyLine = false;
        for (std::size_t i = 0; i < count; ++i) {
            EditStage& stage = Pass.Stages[i];
            everyLine = everyLine || stage.Pending || (stage.FirstOnly && !stage.Done);
            finders[i].Active = !stage.Done && stage.Kind != EditKind::AddAtTop && stage.Kind != EditKind::AddAtEnd;
        }
        Pass.Found = !everyLine;
        if (!(everyLine ? NextWalkLine(line) : NextLineForFinders(finders.data(), finders.size(), line)))
            break;
        if (!line.Held) {
            DropNewFile(AbandonWalk());
            ForgetEditChanges();
            return false;
        }
        if (line.Offset > passedTo) {
            linesPassedBy = true;
            PassedBy(line);
        }
        passedTo = line.Next;
        Pass.Current = line;
        Pass.Touched = false;
        Pass.OutCount = 0;
        Give(0, line.Text);
        if (Pass.Touched)
            PutInPlace(line);
    }
    if (WalkPlace() > passedTo) {
        linesPassedBy = true;
        PassedBy(WalkLine{{}, WalkPlace(), WalkPlace(), WalkPlace(), true});
    }
    Pass.OutCount = 0;
    EndStages(linesPassedBy);
    for (std::size_t i = 0; i < Pass.OutCount; ++i)
        AddLineAtEnd(Pass.Out[i]);
    for (const EditStage& stage : Pass.Stages)
        if (stage.Changed)
            MarkWalkChanged();
    FinishWalk();
    return true;
}
