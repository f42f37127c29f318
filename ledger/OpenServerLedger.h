// A ledger on a database server, where this build has a client for one.
#pragma once

#include <memory>
#include <string>

#include "ledger/Ledger.h"

namespace ledger {

// As OpenLedger for a postgresql:// URI.
std::unique_ptr<Ledger> OpenServerLedger(const std::string& uri, bool create, std::string& error,
                                         bool& unreachable);

}  // namespace ledger
