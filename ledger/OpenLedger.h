// The one way in to a ledger, whatever holds it.
#pragma once

#include <memory>
#include <string>

#include "ledger/Ledger.h"

namespace ledger {

// location: a file path (SQLite; created, mode 0600, when missing).
// Nothing, with the reason in error, when it cannot be opened or is
// refused (a newer schema, not a ledger).
std::unique_ptr<Ledger> OpenLedger(const std::string& location, std::string& error);

// As above; with create false a missing file is an error: "ledger list"
// must not make one where a path was mistyped.
std::unique_ptr<Ledger> OpenLedger(const std::string& location, bool create, std::string& error);

}  // namespace ledger
