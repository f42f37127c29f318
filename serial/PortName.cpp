/*
 * Checks a COM port name, with or without the device prefix and in any letter case, and rebuilds
 * it in one form.
 */
#include "serial/PortName.h"

#include <cctype>

namespace serial {

std::optional<std::string> Win32DevicePath(const std::string& name) {
    static const std::string kPrefix = "\\\\.\\";
    std::string rest = name;
    if (rest.compare(0, kPrefix.size(), kPrefix) == 0) rest.erase(0, kPrefix.size());
    // Four to six characters: COM plus one to three digits.
    if (rest.size() < 4 || rest.size() > 6) return std::nullopt;
    for (size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(rest[i])) != "COM"[i]) return std::nullopt;
    }
    // A leading zero is refused, so COM03 gives nothing rather than COM3.
    if (rest[3] == '0') return std::nullopt;
    unsigned number = 0;
    for (size_t i = 3; i < rest.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return std::nullopt;
        number = number * 10 + static_cast<unsigned>(rest[i] - '0');
    }
    if (number < 1 || number > 255) return std::nullopt;
    return kPrefix + "COM" + std::to_string(number);
}

}  // namespace serial
