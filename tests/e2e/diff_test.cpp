// Edits whose diff needs more than one hunk, hunks that merge, long lines, files
// that take more than one piece, and line ends that the edit rewrites all over.
// Each row also runs with --diff and --check (see CheckEditCase).
#include <gtest/gtest.h>

#include "support/edit_case.h"

namespace {

// "line 1" to "line count", each followed by end; a replacement for some of them.
std::string Numbered(int count, const std::string& end, int changed = 0, const std::string& by = "")
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += (i == changed ? by : "line " + std::to_string(i)) + end;
    return text;
}

}  // namespace

TEST(DiffShape, HunksMergeWhereTheirContextTouchesAndStaySeparateOtherwise)
{
    std::string before = Numbered(40, "\n");
    const FunctionCase cases[] = {
        {before, {"RP", "line 1", "CHANGED", "sc", "1"}, 0, "CHANGED\n" + before.substr(7), true},
        {before, {"R", "line 40", "CHANGED"}, 0, before.substr(0, before.size() - 8) + "CHANGED\n", true},
        {Numbered(40, "\n", 40, "line 40x").substr(0, 327),
         {"D", "line 39"},
         0,
         Numbered(38, "\n") + "line 40x\n",
         true},
    };
    for (const FunctionCase& c : cases)
        CheckEditCase(c);
    FunctionCase manyChanges{before, {"RP", "x", "y"}, 0, before, false};
    CheckEditCase(manyChanges);
    // Five changed lines through C on lines that hold a mark.
    std::string marked = before;
    for (int line : {1, 8, 15, 30, 40}) {
        std::string old = "line " + std::to_string(line) + "\n";
        marked.replace(marked.find(old), old.size(), "line " + std::to_string(line) + " MARK\n");
    }
    std::string unmarked = marked;
    for (std::size_t at = unmarked.find(" MARK"); at != std::string::npos; at = unmarked.find(" MARK"))
        unmarked.replace(at, 5, " DONE");
    CheckEditCase({marked, {"CC", "MARK", "DONE"}, 0, unmarked, true});
    CheckEditCase({marked,
                   {"DP", "MARK", "sc"},
                   0,
                   [&] {
                       std::string kept;
                       for (int i = 1; i <= 40; ++i)
                           if (i != 1 && i != 8 && i != 15 && i != 30 && i != 40)
                               kept += "line " + std::to_string(i) + "\n";
                       return kept;
                   }(),
                   true});
}

TEST(DiffShape, LongLinesLargeFilesAndLineEndsRewrittenEverywhere)
{
    const std::string longLine(300000, 'q');
    const std::string changedLong = "Z" + std::string(longLine.size() - 4, 'q');
    const FunctionCase longLines[] = {
        {Lf({"a", longLine, "b", longLine}), {"R", "b", "B"}, 0, Lf({"a", longLine, "B", longLine}), true},
        {CrLf({longLine, longLine}).substr(0, 2 * longLine.size() + 2),
         {"C", "qqqq", "Z"},
         0,
         CrLf({changedLong, changedLong}),
         true},
    };
    for (const FunctionCase& c : longLines)
        CheckEditCase(c);
    // Lines longer than the piece the program reads, which it does not hold: the
    // diff is made from the changed bytes and the file, read again by offset.
    const std::string huge = std::string(1300000, 'h') + "MARK" + std::string(1300000, ' ') + "tail";
    std::string hugeChanged = huge;
    hugeChanged.replace(1300000, 4, "DONE!");
    const FunctionCase hugeLines[] = {
        {CrLf({"a", huge, "b"}), {"C", "mark", "DONE!", "tail"}, 0, CrLf({"a", hugeChanged, "b"}), true},
        {Lf({"a", huge}) + huge, {"C", "MARK", "DONE!"}, 0, Lf({"a", hugeChanged, hugeChanged}), true},
        {CrLf({huge, "b"}), {"R", "hMARKtail", "new", "IC"}, 0, CrLf({huge, "b"}), false},
        {CrLf({"a", huge, "b"}), {"RP", "h h m a r k", "new"}, 0, CrLf({"a", "new", "b"}), true},
        {"a\n" + huge + "\r\nb\n", {"D", "b"}, 0, Lf({"a", huge}), true},
        {CrLf({huge, "b"}), {"A", "top", "TOF"}, 0, CrLf({"top", huge, "b"}), true},
        {CrLf({"b", huge}), {"A", "after", "b"}, 0, CrLf({"b", "after", huge}), true},
    };
    for (const FunctionCase& c : hugeLines)
        CheckEditCase(c);

    // Over a megabyte: the file is read in more than one piece.
    std::string large = Numbered(120000, "\r\n");
    CheckEditCase({large, {"R", "line 60000", "MIDDLE"}, 0, Numbered(120000, "\r\n", 60000, "MIDDLE"), true});
    CheckEditCase({large, {"A", "appended"}, 0, large + "appended\r\n", true});
    CheckEditCase({large, {"A", "after", "line 120000"}, 0, large + "after\r\n", true});
    CheckEditCase({large + "\x1A"
                           "tail\r\n",
                   {"A", "top", "TOF"},
                   0,
                   "top\r\n" + large,
                   true});

    // Changes far into the file, in pieces after the first: every hunk must apply
    // at the line numbers it gives, which are counted as the edit passes by.
    std::string spread;
    std::string spreadDone;
    for (int i = 1; i <= 250000; ++i) {
        bool marked = i == 5 || i == 90000 || i == 180000 || i == 249999;
        spread += "line " + std::to_string(i) + (marked ? " MARK" : "") + "\n";
        spreadDone += "line " + std::to_string(i) + (marked ? " DONE" : "") + "\n";
    }
    CheckEditCase({spread, {"CC", "MARK", "DONE"}, 0, spreadDone, true});

    // Mixed line ends: the first one wins, and every other line changes.
    std::string mixed;
    std::string normal;
    for (int i = 1; i <= 30000; ++i) {
        mixed += "row " + std::to_string(i) + (i % 3 == 0 ? "\r" : i % 3 == 1 ? "\n" : "\r\n");
        normal += (i == 15000 ? std::string("ROW") : "row " + std::to_string(i)) + "\n";
    }
    CheckEditCase({mixed, {"R", "row 15000", "ROW"}, 0, normal, true});
    CheckEditCase({mixed.substr(0, mixed.size() - 1), {"R", "row 15000", "ROW"}, 0, normal, true});
}
