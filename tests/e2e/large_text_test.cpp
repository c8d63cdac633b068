// Files larger than the program's read buffer, where it searches and copies whole
// pieces of text at once: the results must be those of a line by line treatment.
#include <gtest/gtest.h>

#include "support/edit_case.h"

namespace {

constexpr std::size_t MiB = 1 << 20;

}  // namespace

TEST(LargeText, FindCountsEachLineOnceWhereverThePiecesEnd)
{
    const std::string fill(MiB - 3, 'a');
    const std::string lines = CrLf({"one needle", "two", "needle needle", "three"});
    struct Case {
        std::string Before;
        std::vector<std::string> Params;
        int Count;
    };
    const Case cases[] = {
        // A line that runs past the first buffer is searched whole.
        {fill + "needle\r\nb\r\n", {"F", "needle", "sc"}, 1},
        {fill + "NeeDle\r\nb\r\n", {"F", "nEEdlE", "si"}, 1},
        {fill + "NeeDle\r\nb\r\n", {"F", "needle", "sc"}, 0},
        // Two occurrences in one line count once, one more line makes two.
        {fill + "\r\n" + lines, {"F", "needle", "sc"}, 2},
        {fill + "\r\n" + CrLf({"needle needle", "x"}), {"F", "needle", "sc"}, 1},
        {fill + "\n" + Lf({"xneedlex", "needl", "eedle"}), {"F", "NEEDLE", "si"}, 1},
        // The last line without a line end, and text after a SUB.
        {fill + "\r\nlast needle", {"F", "needle", "sc"}, 1},
        {fill + "\r\nlast\x1A" "needle\r\n", {"F", "needle", "sc"}, 0},
        // A search text with a line end in it matches no line, though the file's
        // bytes hold it across two lines.
        {fill + "\r\nab\r\ncd\r\n", {"F", "b\r\nc", "sc"}, 0},
        {fill + "\nab\ncd\n", {"F", "B\nC", "si"}, 0},
        {fill + "\rab\rcd\r", {"F", "b\rc", "sc"}, 0},
        // Modes that ignore blanks go line by line.
        {fill + "\r\n" + CrLf({"n e e d l e", "x"}), {"F", "needle", "ii"}, 1},
    };
    for (const Case& c : cases)
        CheckFindCase(c.Before, c.Params, c.Count);
}

TEST(LargeText, RewritesKeepEveryLineAsALineByLineCopyWould)
{
    const std::string fill(MiB - 2, 'f');
    const FunctionCase cases[] = {
        // Lines that already have the file's line end go out as they stand; the
        // others get it, whatever stands around them.
        {fill + "\r\nx\r\nb\rc\nd\r\n", {"R", "x", "y"}, 0, CrLf({fill, "y", "b", "c", "d"}), true},
        {fill + "\nx\nb\r\nc\rd", {"R", "x", "y"}, 0, Lf({fill, "y", "b", "c", "d"}), true},
        {"x\r\n" + fill +
             "\r\n\r\nz\x1A"
             "tail",
         {"D", "x"},
         0,
         CrLf({fill, "", "z"}),
         true},
        {CrLf({"a", fill, "Marker here", "b"}), {"C", "marker", "Sign"}, 0, CrLf({"a", fill, "Sign here", "b"}), true},
        {CrLf({"a", fill, "b"}), {"A", "top", "TOF"}, 0, CrLf({"top", "a", fill, "b"}), true},
        {Lf({"a", fill}) + "b\rc", {"A", "end"}, 0, Lf({"a", fill, "b", "c", "end"}), true},
        // Deleting lines next to each other and at both ends of the file.
        {CrLf({"x", "a", "x", "x", fill, "x"}), {"D", "x"}, 0, CrLf({"a", fill}), true},
    };
    for (const FunctionCase& c : cases)
        CheckEditCase(c);
}
