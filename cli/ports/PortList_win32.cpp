/*
 * Lists Windows COM ports from the DOS device names, keeping names of the form COM plus digits. It
 * normalises them to upper case, sorts them naturally and removes duplicates.
 */
#include <windows.h>

#include <algorithm>
#include <vector>

#include "cli/ports/PortList.h"

namespace cli {

std::vector<PortEntry> ListSerialPorts() {
    // Every DOS device name, NUL-separated; grown until it fits.
    std::vector<char> names(65536);
    while (QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size())) == 0) {
        // Any error other than a short buffer gives an empty list. So does a buffer that has
        // already grown past 1<<24 bytes, after doubling from 65536.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || names.size() > (1u << 24)) return {};
        names.resize(names.size() * 2);
    }
    std::vector<PortEntry> ports;
    // The list is NUL-separated and ends with an empty name.
    for (const char* name = names.data(); *name; name += strlen(name) + 1) {
        std::string text = name;
        // The prefix test ignores case and needs at least one character after "COM". The digit
        // check below then rejects names like "COMX1".
        if (text.size() < 4 || _strnicmp(text.c_str(), "COM", 3) != 0) continue;
        if (!std::all_of(text.begin() + 3, text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::string upper = "COM" + text.substr(3);
        ports.push_back({upper, upper});
    }
    std::sort(ports.begin(), ports.end(),
              [](const PortEntry& a, const PortEntry& b) { return NaturalLess(a.name, b.name); });
    // After sorting, equal names sit next to each other, so unique can drop the duplicates left by
    // case-normalising "com3" and "COM3".
    ports.erase(
        std::unique(ports.begin(), ports.end(),
                    [](const PortEntry& a, const PortEntry& b) { return a.name == b.name; }),
        ports.end());
    return ports;
}

}  // namespace cli
