// Who is at the station, as --operator or the page's field (a badge scanned
// into it) gives it: it goes on every row, the board and the page.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>

namespace station {

constexpr size_t kMaxOperatorChars = 64;

// Why name cannot be the operator's: too long, not UTF-8 text (a server
// ledger would refuse every row that holds it), or a control character,
// C1 included (which a terminal would obey). Nothing when it can; empty
// means nobody.
inline std::optional<std::string> OperatorNameProblem(const std::string& name) {
    if (name.size() > kMaxOperatorChars) {
        return "the operator's name has " + std::to_string(name.size()) + " bytes, at most " +
               std::to_string(kMaxOperatorChars);
    }
    const std::string control = "the operator's name holds a control character";
    const std::string notText = "the operator's name is not UTF-8 text";
    for (size_t i = 0; i < name.size();) {
        const unsigned char lead = static_cast<unsigned char>(name[i]);
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F) return control;
            ++i;
            continue;
        }
        const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                              : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                             : 0;
        if (length == 0 || i + length > name.size()) return notText;
        uint32_t code = lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(name[i + k]);
            if ((next & 0xC0) != 0x80) return notText;
            code = (code << 6) | (next & 0x3F);
        }
        const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return notText;
        if (code <= 0x9F) return control;
        i += length;
    }
    return std::nullopt;
}

}  // namespace station
