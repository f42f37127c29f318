/*
 * Reads the machine's name from the system into a zeroed 256-byte buffer, and falls back to
 * "localhost" when the call fails or the name comes back empty.
 */
#include "base/HostName.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace base {

std::string HostName() {
    char name[256] = {};
#ifdef _WIN32
    DWORD size = sizeof name;
    if (!GetComputerNameExA(ComputerNameDnsHostname, name, &size) || !name[0]) return "localhost";
#else
    // One byte is held back so the zeroed buffer stays terminated even when the name is cut short.
    if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
#endif
    return name;
}

}  // namespace base
