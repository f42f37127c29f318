/*
 * Converts UTF-8 to UTF-16 in two calls. The first asks for the length in wide characters and the
 * second fills a string of that size, while empty input returns an empty string at once.
 */
#include "base/WideText_win32.h"

#include <windows.h>

namespace base {

std::wstring WideText(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

}  // namespace base
