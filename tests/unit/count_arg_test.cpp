/*
 * Runs a table of argument texts through ReadCountArg and checks both whether a limit was read and
 * its value after narrowing to 16 bits.
 */
#include <gtest/gtest.h>

#include "ops/ops.h"

// A count argument is either no limit (false) or the low 16 bits of a signed
// 32-bit number, decimal or "$" hexadecimal.
TEST(ReadCountArg, ReadsNumbersAndFallsBackToNoLimit)
{
    struct Case {
        std::string Text;
        bool Limited;
        int Limit;
    };
    // Range is checked before narrowing: 2147483648 gives no limit, while 40000 fits and becomes
    // 40000 - 65536 = -25536. Hexadecimal may fill all 32 bits, so $FFFFFFFF is -1 and a minus
    // sign before it gives 1. Leading zeros don't count towards the size, and blanks are accepted
    // only in front.
    const Case cases[] = {
        {"", false, 0},
        {"*", false, 0},
        {"**", false, 0},
        {" *", false, 0},
        {"0", true, 0},
        {"1", true, 1},
        {"17", true, 17},
        {"+7", true, 7},
        {"-1", true, -1},
        {"  3", true, 3},
        {"  -3", true, -3},
        {"0003", true, 3},
        {"$1F", true, 31},
        {"$1f", true, 31},
        {"+$10", true, 16},
        {"$FFFFFFFF", true, -1},
        {"-$FFFFFFFF", true, 1},
        {"-$1", true, -1},
        {"$000000001", true, 1},
        {"$0000000000000000", true, 0},
        {"$10001", true, 1},
        {"$8000", true, -32768},
        {"$100000000", false, 0},
        {"$", false, 0},
        {"  ", false, 0},
        {"$+1", false, 0},
        {"-0", true, 0},
        {"-$", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"- 1", false, 0},
        {"+-1", false, 0},
        {"--1", false, 0},
        {"5 ", false, 0},
        {"5\t", false, 0},
        {"\t5", false, 0},
        {"5x", false, 0},
        {"x5", false, 0},
        {"$G", false, 0},
        {"$-1", false, 0},
        {"0x1F", false, 0},
        {"1e3", false, 0},
        {"1.0", false, 0},
        {"2147483647", true, -1},
        {"2147483648", false, 0},
        {"-2147483648", true, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"00000000000000000000000000005", true, 5},
        {"65537", true, 1},
        {"65536", true, 0},
        {"40000", true, -25536},
        {"32767", true, 32767},
        {"32768", true, -32768},
        {"-65535", true, 1},
        {std::string("5\0", 2), false, 0},
    };
    for (const Case& c : cases) {
        // No case expects 12345, so a call that returns true without storing a number fails the
        // comparison below.
        std::int16_t limit = 12345;
        bool limited = ReadCountArg(c.Text, limit);
        EXPECT_EQ(limited, c.Limited) << testing::PrintToString(c.Text);
        // Without a limit the stored value is left unchecked, and a wrong result is reported only
        // once.
        if (c.Limited && limited) {
            EXPECT_EQ(limit, c.Limit) << testing::PrintToString(c.Text);
        }
    }
}
