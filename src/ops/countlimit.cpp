/*
 * Turns a count argument into an optional 16-bit limit and applies a caller's change to matching
 * lines under that limit. The parser's return value tells whether a limit applies at all. The
 * limit is read before the walk starts, and both ways out of the walk go through FinishWalk.
 */
#include "ops/ops.h"

namespace {

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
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
    if (i == text.size())
        return false;
    std::uint32_t bits = 0;
    if (hex) {
        int significant = 0;
        for (; i < text.size(); ++i) {
            int digit = DigitValue(text[i]);
            if (digit < 0)
                return false;
            // Leading zeros are not counted, so "$0000000FF" is read as 255, while a ninth
            // significant digit is refused before it could push bits out of the 32.
            if (significant > 0 || digit > 0)
                ++significant;
            if (significant > 8)
                return false;
            bits = (bits << 4) | static_cast<std::uint32_t>(digit);
        }
        if (negative)
            bits = 0u - bits;
    } else {
        std::uint64_t value = 0;
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
            // Tested after each digit, so value cannot overflow. 2147483648 still passes here
            // because it is valid with a minus sign.
            if (value > 2147483648ull)
                return false;
        }
        if (!negative && value > 2147483647ull)
            return false;
        bits = static_cast<std::uint32_t>(value);
        if (negative)
            bits = 0u - bits;
    }
    limit = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits & 0xFFFFu));
    return true;
}

void ChangeMatchingLines(std::string_view search, CompareMode mode, bool partialMatch, std::string_view countArg,
                         void (*change)(const WalkLine& line))
{
    std::int16_t limit = 0;
    bool limited = ReadCountArg(countArg, limit);
    StartWalk();
    LineTest test;
    PrepareLineTest(test, NormaliseText(search, mode), mode, partialMatch);
    WalkLine line;
    // A limit below one still lets the first line be changed.
    if (limited && limit < 1) {
        // Just one line is fetched: if it does not match, later matches stay unchanged.
        if (NextWalkLine(line) && WalkLineMatches(test, line))
            change(line);
        FinishWalk();
        return;
    }
    std::int16_t changed = 0;
    while (NextMatchingLine(test, line)) {
        change(line);
        // Without a limit the counter is not incremented, so it cannot overflow on a long text.
        if (limited && ++changed >= limit)
            break;
    }
    FinishWalk();
}
