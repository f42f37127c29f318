// Texts from the adapter (its name, PIN, firmware) as the terminal may show
// them.
#pragma once

#include "base/TextEscaping.h"

namespace jobs {

inline std::string Printable(const std::string& text) {
    return base::TerminalText(text);
}
// Printable, in double quotes, with " and \ escaped.
inline std::string Quoted(const std::string& text) {
    return base::QuotedTerminalText(text);
}

}  // namespace jobs
