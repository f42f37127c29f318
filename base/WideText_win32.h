// UTF-8 text as the wide Win32 calls take it.
#pragma once

#include <string>

namespace base {

std::wstring WideText(const std::string& utf8);

}  // namespace base
