#include "jobs/DisplayText.h"

#include <cstdio>

namespace jobs {

namespace {

std::string Escape(const std::string& text, bool quoting) {
    std::string shown;
    for (char c : text) {
        // Bytes at or above 0x80 must compare as unsigned, so they are escaped too. Example: 0xE9
        // becomes "\xE9" and a tab becomes "\x09".
        unsigned char byte = static_cast<unsigned char>(c);
        if (quoting && (c == '"' || c == '\\')) {
            shown += '\\';
            shown += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            // "\xHH" plus its null needs 5 of these 8 bytes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}

}  // namespace

std::string Printable(const std::string& text) {
    return Escape(text, false);
}

std::string Quoted(const std::string& text) {
    return "\"" + Escape(text, true) + "\"";
}

}  // namespace jobs
