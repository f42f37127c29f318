#include "tests/e2e/driver/Json.h"

#include <cstdio>

namespace driver {

std::string JsonString(const std::wstring& text) {
    std::string out = "\"";
    for (wchar_t c : text) {
        if (c == L'"') {
            out += "\\\"";
        } else if (c == L'\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c) & 0xFFFF);
            out += escaped;
        }
    }
    return out + "\"";
}

std::string JsonString(const std::string& ascii) {
    return JsonString(std::wstring(ascii.begin(), ascii.end()));
}

}  // namespace driver
