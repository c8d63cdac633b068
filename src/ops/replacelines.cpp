/*
 * Replaces the matching lines of the walked text with one new line, up to an optional limit. The
 * limit and compare mode are settled before the walk starts. Each line found is replaced before
 * the next is asked for, and both ways out end in FinishWalk.
 */
#include "driver/runstate.h"
#include "ops/ops.h"
#include "textfile/linewalk.h"
#include "textfile/matching.h"

namespace {

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // No digit has a negative value, so the caller can tell this result apart and refuse the whole
    // argument.
    return -1;
}

}  // namespace

bool ReadCountArg(std::string_view text, std::int16_t& limit)
{
    if (text.empty() || text == "*")
        return false;
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = i < text.size() && text[i] == '$';
    if (hex)
        ++i;
    // Blanks, a sign or "$" with nothing after them hold no number, so no limit applies.
    if (i == text.size())
        return false;
    std::uint32_t bits = 0;
    if (hex) {
        int significant = 0;
        for (; i < text.size(); ++i) {
            int digit = DigitValue(text[i]);
            if (digit < 0)
                return false;
            if (significant > 0 || digit > 0)
                ++significant;
            if (significant > 8)
                return false;
            bits = (bits << 4) | static_cast<std::uint32_t>(digit);
        }
        // Unsigned negation wraps by definition: "-$1" gives FFFFFFFF, whose low 16 bits become
        // -1.
        if (negative)
            bits = 0u - bits;
    } else {
        std::uint64_t value = 0;
        for (; i < text.size(); ++i) {
            // Blanks are skipped only in front, so "3 " is refused and sets no limit.
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
            if (value > 2147483648ull)
                return false;
        }
        if (!negative && value > 2147483647ull)
            return false;
        bits = static_cast<std::uint32_t>(value);
        if (negative)
            bits = 0u - bits;
    }
    // The cut to 16 bits can change size and sign: 65537 becomes 1, 65536 becomes 0 and 32768
    // becomes -32768. The last two then fall under the caller's rule for limits below one.
    limit = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits & 0xFFFFu));
    return true;
}

void ReplaceLines(bool partialMatch)
{
    CompareMode mode = ResolveCompareMode(ParamTable[5]);
    std::int16_t limit = 0;
    bool limited = ReadCountArg(ParamTable[6], limit);
    // The lines are walked in place; the first replaced one starts the new file.
    StartWalk();
    LineTest test;
    PrepareLineTest(test, NormaliseText(ParamTable[3], mode), mode, partialMatch);
    const std::string& newLine = ParamTable[4];
    WalkLine line;
    // A limit below one still lets the first line be replaced.
    if (limited && limit < 1) {
        if (NextWalkLine(line) && LineMatches(test, line.Text))
            ReplaceWalkLine(line, newLine);
        FinishWalk();
        return;
    }
    std::int16_t replaced = 0;
    while (NextMatchingLine(test, line)) {
        ReplaceWalkLine(line, newLine);
        // With a limit of 2, the second replacement ends the loop before another match is searched
        // for.
        if (limited && ++replaced >= limit)
            break;
    }
    FinishWalk();
}
