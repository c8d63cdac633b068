/*
 * Decodes the escapes in one pass into a second string, so that a character it produces is never
 * read again as part of another escape.
 */
#include "driver/driver.h"

#include "run/text.h"

void DecodeEscapes(std::string& text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '~') {
            decoded.push_back(' ');
            continue;
        }
        if (c == '$' && i + 1 < text.size()) {
            char letter = UpperChar(text[i + 1]);
            char meant = letter == 'I' || letter == 'L' ? '<' : letter == 'P' ? '%' : letter == 'G' || letter == 'O' ? '>' : '\0';
            if (meant != '\0') {
                decoded.push_back(meant);
                // Passes over the letter as well: "$$I" becomes "$<".
                ++i;
                continue;
            }
        }
        decoded.push_back(c);
    }
    text = decoded;
}
