// Tiny JSON writer for the driver's one-line reports.
#pragma once

#include <string>

namespace driver {

// Quotes a UTF-16 text as a JSON string; everything outside printable ASCII
// goes out as \uXXXX, so the output is plain ASCII whatever the code page.
std::string JsonString(const std::wstring& text);
std::string JsonString(const std::string& ascii);

}  // namespace driver
