#include <gtest/gtest.h>

#include "support/edit_case.h"

// Function F answers with its exit code and touches nothing.
TEST(FindLine, CountsLinesThatHoldTheText)
{
    struct Case {
        std::string Before;
        std::vector<std::string> Params;
        int Count;
    };
    const Case cases[] = {
        {CrLf({"a", "b"}), {"F", "x"}, 0},
        {CrLf({"a", "xb"}), {"F", "x"}, 1},
        {CrLf({"x", "a", "X"}), {"F", "x"}, 2},
        {CrLf({"x", "x", "x", "x", "x"}), {"F", "x"}, 2},
        {CrLf({"xx", "a"}), {"F", "x"}, 1},
        {CrLf({"x x x"}), {"F", "x"}, 1},
        {"x", {"F", "x"}, 1},
        {Lf({"a", "x", "b"}), {"F", "x"}, 1},
        {"x\x1A" "x\r\n", {"F", "x"}, 1},
        // An empty file, whatever the search text and mode.
        {"", {"F", "x"}, 0},
        {"", {"F", ""}, 0},
        {"", {"F", "~"}, 0},
        {"", {"F", "~", "sc"}, 0},
        // Always the partial test: a modifier changes nothing.
        {CrLf({"ab", "cb", "b"}), {"FP", "b"}, 2},
        {CrLf({"ab", "c"}), {"FP", "b"}, 1},
        {CrLf({"ab", "c"}), {"fx", "B"}, 1},
        // Compare modes.
        {CrLf({"Hello", "hello"}), {"F", "hello", "sc"}, 1},
        {CrLf({"Hello", "hello"}), {"F", "HELLO", "sc"}, 0},
        {CrLf({"Hello", "hello"}), {"F", "HELLO"}, 2},
        {CrLf({"Hello", "hello"}), {"F", "HELLO", "XY"}, 2},
        {CrLf({"He llo", "hello"}), {"F", "hel~lo", "si"}, 0},
        {CrLf({"Hel lo", "hello"}), {"F", "hel~lo", "si"}, 1},
        {CrLf({"He llo", "hello"}), {"F", "Hel~lo", "ic"}, 1},
        // A search text of blanks only: nothing where blanks are ignored.
        {CrLf({"a b", " ", "  ", ""}), {"F", "~"}, 0},
        {CrLf({"a b", " ", "  ", ""}), {"F", "~~", "ic"}, 0},
        {CrLf({"a b", " ", "  ", ""}), {"F", "~~", "si"}, 1},
        {CrLf({"a b", " ", "  ", ""}), {"F", "~", "sc"}, 2},
        {CrLf({"a b", "c"}), {"F", ""}, 0},
        // A line far beyond 255 characters is searched whole.
        {CrLf({std::string(400, 'a') + "needle"}), {"F", "needle"}, 1},
    };
    for (const Case& c : cases)
        CheckFindCase(c.Before, c.Params, c.Count);
}
