// Who is at the station, as --operator or the page's field (a badge scanned
// into it) gives it: it goes on every row, the board and the page.
#pragma once

#include <stddef.h>

#include <optional>
#include <string>

namespace station {

constexpr size_t kMaxOperatorChars = 64;

// Why name cannot be the operator's: too long, or a control character
// (which a terminal would obey). Nothing when it can; empty means nobody.
inline std::optional<std::string> OperatorNameProblem(const std::string& name) {
    if (name.size() > kMaxOperatorChars) {
        return "the operator's name has " + std::to_string(name.size()) + " bytes, at most " +
               std::to_string(kMaxOperatorChars);
    }
    for (char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return std::string("the operator's name holds a control character");
        }
    }
    return std::nullopt;
}

}  // namespace station
