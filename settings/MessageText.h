// Values from the user as messages show them.
#pragma once

#include <stddef.h>

#include <string>

namespace settings {

// In single quotes, at most maxChars of it (then "..."), bytes that are no
// printable ASCII as \xNN: a message never carries control characters.
std::string QuoteForMessage(const std::string& text, size_t maxChars);

}  // namespace settings
