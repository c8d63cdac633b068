// The argument escapes against a plain reading of their rule: every character of
// the text on entry is looked at once, left to right; "~" becomes a blank; "$"
// with I or L becomes "<", with P "%", with G or O ">", and the letter goes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/driver.h"

namespace {

std::string Reference(const std::string& input)
{
    std::string out;
    std::size_t escapes = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        char c = input[i];
        if (c == '~') {
            out += ' ';
            continue;
        }
        if (c == '$' && i + 1 < input.size()) {
            char next = input[i + 1];
            if (next >= 'a' && next <= 'z')
                next = static_cast<char>(next - 'a' + 'A');
            char made = next == 'I' || next == 'L' ? '<' : next == 'P' ? '%' : next == 'G' || next == 'O' ? '>' : 0;
            if (made != 0) {
                out += made;
                ++i;
                ++escapes;
                continue;
            }
        }
        out += c;
    }
    (void)escapes;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    std::string decoded = input;
    DecodeEscapes(decoded);
    if (decoded != Reference(input))
        std::abort();
    return 0;
}
