// A secret's file: read only when it is a regular file that no one but its
// owner may read or write, so a token others can see is refused rather
// than trusted.
#pragma once

#include <stddef.h>

#include <string>

namespace web {

// Its first bytes (a little past maxSize at most); false with the reason.
bool ReadOwnerOnlyFile(const std::string& path, size_t maxSize, std::string& text,
                       std::string& error);

}  // namespace web
