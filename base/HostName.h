// The machine's name, as a ledger row's station is by default.
#pragma once

#include <string>

namespace base {

// "localhost" when the system gives none.
std::string HostName();

}  // namespace base
