#pragma once

namespace ledger {

// Where libpq looks for passwords on this system, as messages name it.
#ifdef _WIN32
inline constexpr char kPasswordFile[] = "%APPDATA%\\postgresql\\pgpass.conf";
#else
inline constexpr char kPasswordFile[] = "~/.pgpass";
#endif

}  // namespace ledger
