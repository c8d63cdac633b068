// The count argument against a plain reading of its rule: leading blanks, at most
// one sign, decimal digits or "$" and hex digits, nothing after; a decimal value
// that fits a signed 32-bit integer, or at most 32 significant hex bits; the low
// 16 bits as the limit. Anything else gives no limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "ops/ops.h"

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::int16_t> Reference(std::string_view text)
{
    if (text.empty() || text == "*")
        return std::nullopt;
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos)
        return std::nullopt;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-')
        negative = text[i++] == '-';
    bool hex = i < text.size() && text[i] == '$';
    if (hex)
        ++i;
    std::string_view digits = text.substr(i);
    if (digits.empty())
        return std::nullopt;
    __int128 value = 0;
    if (hex) {
        std::size_t first = digits.find_first_not_of('0');
        std::string_view significant = first == std::string_view::npos ? std::string_view() : digits.substr(first);
        for (char c : digits)
            if (HexValue(c) < 0)
                return std::nullopt;
        if (significant.size() > 8)
            return std::nullopt;
        for (char c : significant)
            value = value * 16 + HexValue(c);
        std::uint32_t bits = static_cast<std::uint32_t>(value);
        if (negative)
            bits = 0u - bits;
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits & 0xFFFFu));
    }
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > (static_cast<__int128>(1) << 40))
            return std::nullopt;
    }
    __int128 signedValue = negative ? -value : value;
    if (signedValue < INT32_MIN || signedValue > INT32_MAX)
        return std::nullopt;
    std::uint32_t bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(signedValue));
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits & 0xFFFFu));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::int16_t limit = 12345;
    bool limited = ReadCountArg(text, limit);
    std::optional<std::int16_t> expected = Reference(text);
    if (limited != expected.has_value() || (limited && limit != *expected))
        std::abort();
    return 0;
}
