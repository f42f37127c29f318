/*
 * Quotes user text for messages, cutting it at maxChars and escaping each byte outside printable
 * ASCII.
 */
#include "settings/MessageText.h"

#include <stdio.h>

namespace settings {

std::string QuoteForMessage(const std::string& text, size_t maxChars) {
    std::string out = "'";
    for (size_t i = 0; i < text.size() && i < maxChars; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            // A tab byte becomes \x09; 8 bytes hold the four characters and the terminator.
            snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    // The ellipsis is added only when the text was cut.
    if (text.size() > maxChars) out += "...";
    return out + "'";
}

}  // namespace settings
