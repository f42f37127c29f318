// Texts from the adapter (its name, PIN, firmware) as the terminal may show
// them: bytes that are no printable ASCII become \xNN, so a device cannot
// send control sequences to the user's terminal.
#pragma once

#include <string>

namespace jobs {

std::string Printable(const std::string& text);
// Printable, in double quotes, with " and \ escaped.
std::string Quoted(const std::string& text);

}  // namespace jobs
